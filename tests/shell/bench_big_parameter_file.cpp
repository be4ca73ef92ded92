// Reads the hardware type from a configuration's ParGen.xml of the given size, as the main
// window does each time it is shown, and prints how long that took. Run it under
// /usr/bin/time -v for the peak memory:
//
//     /usr/bin/time -v bench_big_parameter_file 1024
#include "update/UBoot.h"

#include "support/ProjectFixture.h"
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const QuillonTest::ProjectFolder folder;
    {
        // Well-formed, naming the new hardware, padded with one long text.
        QFile file(folder.path(QStringLiteral("ParGen.xml")));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("<Par_Gen><Select_Device>1</Select_Device><Pad>");
        const QByteArray blanks(1024 * 1024, ' ');
        for (qint64 i = 0; i < megabytes; ++i)
            file.write(blanks);
        file.write("</Pad></Par_Gen>");
    }
    QElapsedTimer clock;
    clock.start();
    const int type = Quillon::Type_Hardware();
    std::printf("ParGen.xml of %lld MiB: hardware type %d read in %lld ms\n",
                static_cast<long long>(megabytes), type, static_cast<long long>(clock.elapsed()));
    return 0;
}
