#pragma once
// What the configurator's end-to-end update tests share: a program folder with one updater, a
// random firmware image and the configuration "Plant 1" that the configurator reopens at start,
// and the bytes a simulated converter holds.

#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace QuillonTest {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `size` bytes of a simulated converter's memory from `address` (either simulator).
template <class Device>
QByteArray memory(const Device& device, std::uint32_t address, qsizetype size) {
    const std::vector<std::uint8_t> bytes =
        device.Memory(address, static_cast<std::uint32_t>(size));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// A temporary program folder holding `updater` (linked in as `updaterName`), `firmwareSize` random
// bytes as MASTER/`firmwareName`, and PROJECTS/Plant 1 with the dialog's defaults for the
// hardware `selectDevice` ("0" old, "1" new), named in Quillon.xml as the last one opened.
struct UpdateProgramFolder {
    UpdateProgramFolder(const QString& updater, const QString& updaterName,
                        const QString& firmwareName, qsizetype firmwareSize,
                        const QString& selectDevice)
        : folder(dir.path()), firmware(firmwareSize, '\0') {
        EXPECT_TRUE(QFile::link(updater, folder.filePath(updaterName)));
        folder.mkpath(QStringLiteral("MASTER"));
        folder.mkpath(QStringLiteral("PROJECTS/Plant 1/bin"));
        for (char& b : firmware)
            b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        writeFile(folder.filePath(QStringLiteral("MASTER/") + firmwareName), firmware);
        Quillon::ParameterTexts texts = Quillon::ParGen_Defaults();
        texts.Set(QStringLiteral("Select_Device"), selectDevice);
        writeFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml")),
                  Quillon::Parameter_File_Bytes(texts));
        writeFile(folder.filePath(QStringLiteral("Quillon.xml")),
                  "<Conf_Settings><lastproj><projectname>Plant 1</projectname></lastproj>"
                  "</Conf_Settings>");
    }

    QString path() const { return dir.path(); }
    // A file of the configuration's bin folder.
    QByteArray binFile(const QString& name) const {
        return readFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin/") + name));
    }

    QTemporaryDir dir;
    QDir folder;
    QByteArray firmware;
};

} // namespace QuillonTest
