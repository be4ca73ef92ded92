#pragma once
// A program folder in a temporary directory with one open configuration.

#include "shell/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>

namespace QuillonTest {

// The texts the parameter dialog writes for its own defaults, gateway disabled.
inline std::array<QString, 20> Dialog_Default_Texts() {
    return {QStringLiteral("1"),   QStringLiteral("192"), QStringLiteral("168"),
            QStringLiteral("0"),   QStringLiteral("15"),  QStringLiteral("255"),
            QStringLiteral("255"), QStringLiteral("255"), QStringLiteral("0"),
            QStringLiteral("0"),   QStringLiteral("192"), QStringLiteral("168"),
            QStringLiteral("0"),   QStringLiteral("1"),   QStringLiteral("10001"),
            QStringLiteral("0"),   QStringLiteral("20"),  QStringLiteral("2"),
            QStringLiteral("455"), QStringLiteral("455")};
}

class ProjectFolder {
public:
    // A program folder below the system's temporary folder, or below `parent` when given.
    explicit ProjectFolder(const QString& name = QStringLiteral("Plant 1"),
                           const QString& parent = QString())
        : dir_(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/quillon-XXXXXX")
                                : parent + QStringLiteral("/quillon-XXXXXX")) {
        Quillon::Reset_State();
        Quillon::Set_Program_Folder(dir_.path());
        QDir(dir_.path()).mkpath(QStringLiteral("PROJECTS/") + name + QStringLiteral("/bin"));
        Quillon::State().Name_Project = name;
        Quillon::State().Path_Project = Quillon::State().Path_Projects + QLatin1Char('/') + name;
        Quillon::Set_Files();
    }

    QString project() const { return Quillon::State().Path_Project; }
    QString path(const QString& relative) const { return project() + QLatin1Char('/') + relative; }

    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(path(relative));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QByteArray read(const QString& relative) const {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};

} // namespace QuillonTest
