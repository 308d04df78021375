/*
 * Reads files compiled into the program's Qt resource bundle, and registers the bundle before
 * every read so that callers need no separate setup call.
 */
#include "controls/ProgramResources.h"

#include <QDir>
#include <QFile>

// Q_INIT_RESOURCE works only outside a namespace.
static void InitResourcesOnce() {
  // The function-local static's initialiser runs on the first call only, so later calls do not
  // register the resources again.
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

namespace orisonary {

void InitProgramResources() { InitResourcesOnce(); }

std::optional<std::string> ReadProgramResource(const QString& path) {
  InitProgramResources();
  QFile file(path);
  // A missing or unreadable path gives nullopt, not an empty string.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QStringList ProgramResourceNames(const QString& folder) {
  InitProgramResources();
  QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  return names;
}

}  // namespace orisonary
