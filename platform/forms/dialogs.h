// SPDX-License-Identifier: MIT
// Message boxes and the Open dialog behind an adapter, so that tests can answer them
// without a person and without blocking.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QWidget;

namespace forms {

struct MessageRequest {
  QString title;
  QString text;
  bool okCancel = false;
  bool exclamation = false;
};

struct OpenRequest {
  QString title;
  QString initDir;
  QString fileName;    // the file name box; a wildcard there is the first filter
  QString defaultExt;
  QString filter;      // "description|pattern|description|pattern..."
};

struct OpenResult {
  bool accepted = false;
  std::string path;       // the chosen file's full path
  std::string fileTitle;  // its name without the directory
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void Message(QWidget* parent, const MessageRequest& request) = 0;
  virtual OpenResult Open(QWidget* parent, const OpenRequest& request) = 0;
};

// Real Qt dialogs.
class QtDialogs : public Dialogs {
 public:
  void Message(QWidget* parent, const MessageRequest& request) override;
  OpenResult Open(QWidget* parent, const OpenRequest& request) override;
};

// The name filters a QFileDialog takes for a "description|pattern" filter text. Patterns
// match without regard to letter case; a pattern without a wildcard ("*.Hdr" written
// as ".Hdr") is read as the extension it names.
QStringList NameFilters(const QString& filter);

// The existing file a name typed or picked in the Open dialog stands for: the name in
// any letter case, else (a name without an extension) the name with `defaultExt` added,
// also in any letter case ("SAMPLE01" finds SAMPLE01.HDR). Empty when there is none.
std::string ResolveChosenFile(const std::string& path, const std::string& defaultExt);

}  // namespace forms
