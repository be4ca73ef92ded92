// Writes English.lng (every built-in row) and the flag pictures into a LANGUAGE folder.
// Deutsch.lng is a data file of its own, copied beside them by the build.
#include "language/LangTable.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <cstdio>

namespace {

constexpr int kFlagSize = 48;

// Painted from back to front: broad white diagonals, thin red ones over them, then the white cross
// and the red cross on top. Painting white after red would hide the red. flag.center().x() is 23,
// so the upright white bar covers x 18 to 27 and the red one 20 to 25, which leaves a white edge
// of 2 pixels on each side.
QImage englishFlag() {
    QImage image(kFlagSize, kFlagSize, QImage::Format_RGB32);
    image.fill(QColor(248, 247, 237));
    QPainter p(&image);
    const QRect flag(2, 10, 44, 28);
    p.fillRect(flag, QColor(1, 33, 105));
    p.setPen(QPen(Qt::white, 6));
    p.drawLine(flag.topLeft(), flag.bottomRight());
    p.drawLine(flag.bottomLeft(), flag.topRight());
    p.setPen(QPen(QColor(200, 16, 46), 2));
    p.drawLine(flag.topLeft(), flag.bottomRight());
    p.drawLine(flag.bottomLeft(), flag.topRight());
    p.fillRect(QRect(flag.center().x() - 5, flag.top(), 10, flag.height()), Qt::white);
    p.fillRect(QRect(flag.left(), flag.center().y() - 5, flag.width(), 10), Qt::white);
    p.fillRect(QRect(flag.center().x() - 3, flag.top(), 6, flag.height()), QColor(200, 16, 46));
    p.fillRect(QRect(flag.left(), flag.center().y() - 3, flag.width(), 6), QColor(200, 16, 46));
    return image;
}

QImage germanFlag() {
    QImage image(kFlagSize, kFlagSize, QImage::Format_RGB32);
    image.fill(QColor(248, 247, 237));
    QPainter p(&image);
    // The height of 27 divides by three without a remainder: stripes of 9 pixels start at y 10, 19
    // and 28 and fill the rectangle exactly.
    const QRect flag(2, 10, 44, 27);
    const int stripe = flag.height() / 3;
    p.fillRect(QRect(flag.left(), flag.top(), flag.width(), stripe), QColor(0, 0, 0));
    p.fillRect(QRect(flag.left(), flag.top() + stripe, flag.width(), stripe), QColor(221, 0, 0));
    p.fillRect(QRect(flag.left(), flag.top() + 2 * stripe, flag.width(), stripe),
               QColor(255, 206, 0));
    return image;
}

QImage defaultFlag() {
    QImage image(kFlagSize, kFlagSize, QImage::Format_RGB32);
    image.fill(QColor(248, 247, 237));
    QPainter p(&image);
    p.fillRect(QRect(6, 4, 3, 40), QColor(90, 90, 90));
    p.fillRect(QRect(9, 6, 32, 20), QColor(160, 160, 160));
    p.setPen(Qt::white);
    p.drawText(QRect(9, 6, 32, 20), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

bool writeText(const QString& path, const QString& text) {
    // The three bytes in front are the UTF-8 byte order mark; they are part of bytes.size(), so
    // the test of the written count includes them.
    const QByteArray bytes = text.toUtf8().prepend("\xEF\xBB\xBF");
    QSaveFile file(path);
    // flush() before commit(): a failed write must not put a short file in place.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
           file.commit();
}

} // namespace

int main(int argc, char* argv[]) {
    // Must be set before QGuiApplication is built, which chooses its platform then. With offscreen
    // the tool needs no display. The application object itself is needed because defaultFlag draws
    // text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LANGUAGE-folder\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // The chain stops at the first failure, and files written before it stay. A folder that could
    // not be created shows up here too, as the first write fails. This gives exit code 1; a wrong
    // argument count gives 2.
    const bool ok =
        writeText(folder + QStringLiteral("/English.lng"), Quillon::Builtin_Language_File_Text()) &&
        englishFlag().save(folder + QStringLiteral("/English.bmp"), "BMP") &&
        germanFlag().save(folder + QStringLiteral("/Deutsch.bmp"), "BMP") &&
        defaultFlag().save(folder + QStringLiteral("/DefaultFlag.bmp"), "BMP");
    if (!ok)
        std::fprintf(stderr, "cannot write the language folder %s\n", argv[1]);
    return ok ? 0 : 1;
}
