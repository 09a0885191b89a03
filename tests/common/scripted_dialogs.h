// SPDX-License-Identifier: MIT
// Dialogs answered by the test: messages are kept, the Open dialog gives `answer`.
#pragma once

#include <vector>

#include "dialogs.h"

class ScriptedDialogs : public forms::Dialogs {
 public:
  void Message(QWidget*, const forms::MessageRequest& r) override { messages.push_back(r); }
  forms::OpenResult Open(QWidget*, const forms::OpenRequest& r) override {
    requests.push_back(r);
    return answer;
  }
  forms::OpenResult answer;
  std::vector<forms::MessageRequest> messages;
  std::vector<forms::OpenRequest> requests;
};
