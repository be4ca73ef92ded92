#include "shell/ProgramState.h"

#include <QDir>

namespace Quillon {

ProgramState& State() {
    static ProgramState state;
    return state;
}

void Reset_State() {
    State() = ProgramState{};
}

void Set_Program_Folder(const QString& programFolder) {
    ProgramState& s = State();
    s.Path_Program = QDir::cleanPath(programFolder);
    s.Path_Master = s.Path_Program + QStringLiteral("/MASTER");
    s.Path_Projects = s.Path_Program + QStringLiteral("/PROJECTS");
    s.Path_Language = s.Path_Program + QStringLiteral("/LANGUAGE");
}

void Create_Program_Folders() {
    const ProgramState& s = State();
    for (const QString& folder : {s.Path_Master, s.Path_Projects, s.Path_Language}) {
        if (!QDir(folder).exists())
            QDir().mkdir(folder);
    }
}

void Set_Files() {
    // With no configuration open the name stays empty: "/ParGen.xml" would be a real file here.
    ProgramState& s = State();
    s.Path_ParGen =
        s.Path_Project.isEmpty() ? QString() : s.Path_Project + QStringLiteral("/ParGen.xml");
}

} // namespace Quillon
