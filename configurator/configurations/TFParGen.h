#pragma once

#include "configurations/ParGenModel.h"

#include "shell/TitledDialog.h"

#include <QHash>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Quillon {

// The Set Communication dialog: shows the open configuration's communication parameters, checks
// them and writes the parameter file. Each opening fills it again from the file.
class TFParGen : public TitledDialog {
    Q_OBJECT
public:
    explicit TFParGen(QWidget* parent = nullptr);

    // Applies rows 400 to 437, 455 and 456 of the language table.
    void Set_Lang() override;
    // The first failing range check shown in an error box; true when all pass.
    bool Controllo_Dati();
    // Stacks the groups and sizes the window for their expanded states.
    void RePosition_Objects_043();

    bool Is_Change() const { return isChange_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Group {
        QGroupBox* box;
        QPushButton* collapse;
        QPushButton* expand;
        QList<QWidget*> firstRow; // hidden while collapsed
        bool visible = true;
    };

    void Lay_Out();
    void Lay_Out_Select_Device();
    void Lay_Out_Ethernet();
    void Lay_Out_DeviceNet();
    std::array<QLineEdit*, 4> Make_Address_Row(QWidget* parent, const QString& prefix, int top,
                                               const std::array<const char*, 4>& keys);
    QLineEdit* Make_Edit(QWidget* parent, const QString& name, const char* key,
                         const QRect& geometry);
    QComboBox* Make_Combo(QWidget* parent, const QString& name, const char* key,
                          const QRect& geometry);
    void Bind(QWidget* control, const char* key);
    void Make_Collapse_Buttons(Group& group, const QString& name);
    void Collapse_Expand_Creation();
    void Set_Group_Expanded(Group& group, bool expanded);

    void FormShow();
    void Fill(const ParameterTexts& values);
    ParameterTexts Values() const;
    void Btn_OKClick();
    void Btn_CancelClick();
    void On_Change() { isChange_ = true; }

    Group GB_Select_Device{};
    Group GB_Ethernet{};
    Group GB_DNET_Slave{};
    QComboBox* CB_Select_Device = nullptr;
    QLabel* L_IP_Add = nullptr;
    QLabel* L_SM_Add = nullptr;
    std::array<QLineEdit*, 4> E_IP{};
    std::array<QLineEdit*, 4> E_SM{};
    QCheckBox* CB_En_GAT = nullptr;
    std::array<QLineEdit*, 4> E_GAT{};
    QLabel* L_Eth_Port = nullptr;
    QLineEdit* E_PORT = nullptr;
    QLabel* L_Eth_Protocol = nullptr;
    QComboBox* CB_Eth_Protocol = nullptr;
    QLabel* L_DNET_Slave_ID_Dev = nullptr;
    QLineEdit* E_ID_DNET_Slave = nullptr;
    QLabel* L_DNET_Slave_Baud = nullptr;
    QComboBox* CB_Baud_DNET_Slave = nullptr;
    QLabel* L_DNET_Slave_NByteIn = nullptr;
    QLineEdit* E_NB_IN_DNET_Slave = nullptr;
    QLabel* L_DNET_Slave_NByteOut = nullptr;
    QLineEdit* E_NB_OUT_DNET_Slave = nullptr;

    QHash<QString, QWidget*> controls_; // the control of each parameter key
    QList<QLineEdit*> dotChain_;        // the twelve address boxes, in focus order
    bool isChange_ = false;
};

} // namespace Quillon
