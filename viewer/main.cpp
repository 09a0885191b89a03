// SPDX-License-Identifier: MIT
// ovshow [FILE]: the viewer. FILE, when given, is opened as Load opens a chosen file.
#include <QApplication>
#include <QFile>

#include "loaders.h"
#include "viewer_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("ovshow");
  forms::QtDialogs dialogs;
  viewer::ViewerWindow window(dialogs, QCoreApplication::applicationDirPath().toStdString(),
                              &viewer::LoadPlatformPicture);
  window.show();
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) window.OpenFile(QFile::encodeName(args.at(1)).toStdString());
  return QApplication::exec();
}
