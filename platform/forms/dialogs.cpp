// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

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
    filters << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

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
  QFileDialog dialog(parent, request.title, start);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters = NameFilters(request.filter);
  const QString name = request.fileName.trimmed();
  if (name.contains('*') || name.contains('?')) {
    filters.prepend(CaseVariants(name));
  } else if (!name.isEmpty()) {
    dialog.selectFile(name);
  }
  dialog.setNameFilters(filters);
  if (!request.defaultExt.trimmed().isEmpty()) dialog.setDefaultSuffix(request.defaultExt.trimmed());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QFileInfo chosen(dialog.selectedFiles().first());
  return {true, QFile::encodeName(chosen.absoluteFilePath()).toStdString(),
          QFile::encodeName(chosen.fileName()).toStdString()};
}

}  // namespace forms
