// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "system.h"

namespace forms {
namespace {

// "*.Hdr" -> "*.Hdr *.hdr *.HDR": the file system tells letter case apart, the charts'
// names often do not keep to one.
QString CaseVariants(QString pattern) {
  pattern = pattern.trimmed();
  if (pattern.startsWith('.')) pattern.prepend('*');
  QStringList out{pattern};
  for (const QString& v : {pattern.toLower(), pattern.toUpper()})
    if (!out.contains(v)) out << v;
  return out.join(' ');
}

}  // namespace

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) patterns << CaseVariants(p);
    // The description often names its patterns already ("Header Files(*.Hdr)"): the
    // entry shows the patterns the dialog really applies, once.
    QString description = parts[i].trimmed();
    if (description.endsWith(')')) {
      const auto open = description.lastIndexOf('(');
      if (open > 0) description = description.left(open).trimmed();
    }
    filters << description + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

std::string ResolveChosenFile(const std::string& path, const std::string& defaultExt) {
  if (path.empty()) return {};
  if (platform::FileExists(path)) return platform::ResolveCaseInsensitive(path);
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string ext = QString::fromStdString(defaultExt).trimmed().toStdString();
  if (ext.empty() || name.empty() || name.find('.') != std::string::npos) return {};
  const std::string withExt = path + "." + ext;
  return platform::FileExists(withExt) ? platform::ResolveCaseInsensitive(withExt) : std::string();
}

namespace {

// The Open dialog, taking a typed name as the system's dialog does: in any letter case,
// and with the default extension added when the name has none.
class OpenDialog : public QFileDialog {
 public:
  OpenDialog(QWidget* parent, const QString& title, const QString& dir, QString defaultExt)
      : QFileDialog(parent, title, dir), defaultExt_(std::move(defaultExt)) {}

  // The dialog runs in AnyFile mode, so that a name which exists only in another letter
  // case or without its extension can be typed at all; what it names is checked here.
  void accept() override {
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty() || QFileInfo(chosen.first()).isDir()) {
      QFileDialog::accept();  // opens the directory
      return;
    }
    const std::string found =
        ResolveChosenFile(QFile::encodeName(chosen.first()).toStdString(), defaultExt_.toStdString());
    if (found.empty()) {
      QMessageBox::warning(this, windowTitle(),
                           QFileInfo(chosen.first()).fileName() +
                               "\nFile not found.\nCheck the file name and try again.");
      return;
    }
    resolved_ = QFile::decodeName(QByteArray::fromStdString(found));
    done(QDialog::Accepted);
  }
  // The file the user chose, as it is on disk.
  QString Chosen() const {
    if (!resolved_.isEmpty()) return resolved_;
    return selectedFiles().isEmpty() ? QString() : selectedFiles().first();
  }

 private:
  QString defaultExt_;
  QString resolved_;
};

}  // namespace

void QtDialogs::Message(QWidget* parent, const MessageRequest& request) {
  QMessageBox box(request.exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, request.title,
                  request.text,
                  request.okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                  parent);
  box.exec();
}

OpenResult QtDialogs::Open(QWidget* parent, const OpenRequest& request) {
  // A starting directory that does not exist (a header directory not made yet) gives way
  // to the current one, as the system's dialog does.
  const QString start = QDir(request.initDir).exists() ? request.initDir : QDir::currentPath();
  OpenDialog dialog(parent, request.title, start, request.defaultExt);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters = NameFilters(request.filter);
  const QString name = request.fileName.trimmed();
  if (name.contains('*') || name.contains('?')) {
    filters.prepend(CaseVariants(name));
  } else if (!name.isEmpty()) {
    dialog.selectFile(name);
  }
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return {};
  const QFileInfo chosen(dialog.Chosen());
  return {true, QFile::encodeName(chosen.absoluteFilePath()).toStdString(),
          QFile::encodeName(chosen.fileName()).toStdString()};
}

}  // namespace forms
