// The data the program carries inside itself (resources/resources.qrc): the
// King James word list and the tune note tables, read as ":/words/..." and
// ":/tunes/...".
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace orisonary {

// Registers the resources; needed once before the first read, because they
// are compiled into a static library. Safe to call again.
void InitProgramResources();
// The bytes of resource Path, nothing when it does not exist.
std::optional<std::string> ReadProgramResource(const QString& path);
// The file names in resource folder Folder, sorted.
QStringList ProgramResourceNames(const QString& folder);

}  // namespace orisonary
