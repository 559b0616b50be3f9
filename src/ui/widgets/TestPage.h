#pragma once

class QCheckBox;
class QPushButton;
class QWidget;

namespace zorvane {

// The "*" page of the release and module windows: pre-releases for testing.
struct TestPage
{
    QCheckBox* ShowPreReleases; // "cbShowPreReleases"
    QPushButton* Refresh;       // "bbInstall1"

    // Builds the page's controls on `page`; the window connects them.
    static TestPage Build(QWidget* page);
};

} // namespace zorvane
