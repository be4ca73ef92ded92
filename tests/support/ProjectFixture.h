/*
 * Creates a project folder on disk and points the program's global state at it, so that code under
 * test finds an open project. The helpers then read and write files relative to that project.
 * Because the state is shared by the whole process, the fixture constructed last decides which
 * project is open, for earlier fixtures too.
 */
#pragma once
// A program folder in a temporary directory with one open configuration.

#include "shell/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace QuillonTest {

// The parameter file the Set Communication dialog writes for its defaults, gateway disabled.
inline const QByteArray kDialogDefaultsFile =
    "<Par_Gen><Select_Device>1</Select_Device><Eth_IP1>192</Eth_IP1><Eth_IP2>168</Eth_IP2>"
    "<Eth_IP3>0</Eth_IP3><Eth_IP4>15</Eth_IP4><Eth_SM1>255</Eth_SM1><Eth_SM2>255</Eth_SM2>"
    "<Eth_SM3>255</Eth_SM3><Eth_SM4>0</Eth_SM4><Eth_En_Gat>0</Eth_En_Gat>"
    "<Eth_GAT1>192</Eth_GAT1><Eth_GAT2>168</Eth_GAT2><Eth_GAT3>0</Eth_GAT3>"
    "<Eth_GAT4>1</Eth_GAT4><Eth_PORT>10001</Eth_PORT><Eth_PROTO>0</Eth_PROTO>"
    "<DeviceNet_ID>20</DeviceNet_ID><DeviceNet_Baud>2</DeviceNet_Baud>"
    "<DeviceNet_NB_IN>455</DeviceNet_NB_IN><DeviceNet_NB_OUT>455</DeviceNet_NB_OUT>"
    "</Par_Gen><!--SW_VERSION = 2.001-->";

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
        // Built from Path_Projects, so the reset and Set_Program_Folder() have to come first.
        Quillon::State().Path_Project = Quillon::State().Path_Projects + QLatin1Char('/') + name;
    }

    // Looked up in the global state at each call, so path(), read() and write() follow a test that
    // changes Path_Project.
    QString project() const { return Quillon::State().Path_Project; }
    QString path(const QString& relative) const { return project() + QLatin1Char('/') + relative; }

    // Replaces what the file held. The folder must exist already, as opening a file creates none;
    // the constructor makes only the project folder and its bin.
    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(path(relative));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty result.
    QByteArray read(const QString& relative) const {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Deletes the folder with its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

} // namespace QuillonTest
