/*
 * Places a banner, a check box and a button at fixed positions on a page; the page owns them as
 * their Qt parent, so the returned pointers last only as long as it does.
 */
#include "ui/widgets/TestPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace zorvane {

TestPage TestPage::Build(QWidget* page)
{
    auto* banner = new QLabel("This page is for our testing purposes. Use at your own risk!", page);
    banner->setObjectName("lblBanner");
    banner->setGeometry(12, 12, 600, 22);
    auto* showPreReleases = new QCheckBox("Enable pre-release", page);
    showPreReleases->setObjectName("cbShowPreReleases");
    showPreReleases->setGeometry(12, 44, 200, 22);
    auto* refresh = new QPushButton("Refresh", page);
    refresh->setObjectName("bbInstall1");
    refresh->setGeometry(12, 76, 120, 30);
    return {showPreReleases, refresh};
}

} // namespace zorvane
