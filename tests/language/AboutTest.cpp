/*
 * Shows the About window with a made-up site address and checks its texts, its two clickable links
 * and its OK button. Clicks go to a replacement opener that records the addresses, so no browser
 * starts. It has to be in place before the first click.
 */
#include "language/TFAbout.h"
#include "language/VersionCheck.h"
#include "shell/WebLinks.h"

#include "support/QtPrinters.h"
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Quillon;

TEST(About, ShowsTheSoftwareIdentityAndOpensTheHomePage) {
    const QString site = QStringLiteral("http://vendor.test");
    TFAbout about(nullptr, site);
    QList<QUrl> opened;
    Set_Web_Opener([&](const QUrl& url) { opened.append(url); });
    about.show();

    EXPECT_EQ(about.size(), QSize(406, 148));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About..."));
    // Labels are found by object name; a wrong name gives a null pointer, which is used unchecked
    // here, so renaming a label crashes the test.
    const auto text = [&](const char* name) {
        return about.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(text("L_Title"), QStringLiteral("Software Quillon "));
    EXPECT_EQ(text("L_SW_Desc"), QStringLiteral("Ethernet / DeviceNet Slave - Converter"));
    EXPECT_EQ(text("L_Code_Caption") + text("L_SW_Code"),
              QStringLiteral("Software Code : DU52816"));
    EXPECT_EQ(text("L_Version_Caption") + text("L_Version"), QStringLiteral("Version :2.001"));
    EXPECT_EQ(text("L_Doc_Caption") + text("L_Doc_Code"), QStringLiteral("Document Code :MN52816"));
    EXPECT_EQ(text("Label4"), QStringLiteral("vendor.test"));

    QTest::mouseClick(about.findChild<QLabel*>(QStringLiteral("Label4")), Qt::LeftButton);
    QTest::mouseClick(about.findChild<QLabel*>(QStringLiteral("Image1")), Qt::LeftButton);
    const QUrl home(QStringLiteral("http://vendor.test/HOME/default.asp?frompg=DU52816"));
    EXPECT_EQ(opened, QList<QUrl>({home, home}));
    // The opener refers to the local list by reference and must be removed before that list goes
    // out of scope.
    Set_Web_Opener({});

    QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("Btn_OK")), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}
