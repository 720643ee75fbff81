/*
 * Builds the restore window by hand: a group box with the pick button sits above a panel with the
 * close button, and a Qt file dialog offers .org archives. A click on the pick button runs the
 * dialog, opens the chosen file in ZLBArchive1 and extracts it to a path made from the temporary
 * folder and the file's name. It then shows the outcome in a message box and asks the desktop to
 * open that path. Any std::exception on the way ends the click with the failure text followed by
 * the exception's message.
 */
#include "Unit3.h"

#include "Texts.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

namespace {

// Both conversions copy UTF-16 code units one for one, so surrogate pairs pass through unchanged
// and no character set is translated.
QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Each mode gets two files, so QIcon can pick the image that fits the size it draws.
QIcon PowerIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/power.png"), {}, QIcon::Normal);
    icon.addFile(QStringLiteral(":/icons/power@2x.png"), {}, QIcon::Normal);
    icon.addFile(QStringLiteral(":/icons/power-disabled.png"), {}, QIcon::Disabled);
    icon.addFile(QStringLiteral(":/icons/power-disabled@2x.png"), {}, QIcon::Disabled);
    return icon;
}

} // namespace

// Example: a temporary folder of "/tmp" becomes "/tmp/", so appending a bare file name yields
// "/tmp/name". An empty or missing folder raises instead of letting a relative path be built.
std::u16string GetTempDirectory() {
    std::u16string folder = zlb::platform::TempFolder();
    if (folder.empty() || !zlb::platform::DirectoryExists(folder))
        throw zlb::Exception("Unable to generate temporary path");
    if (folder.back() != u'/') folder += u'/';
    return folder;
}

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(Texts::FormCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/velmora-restore-128.png")));
    // Children below are placed at absolute coordinates that assume exactly this size: the group
    // box covers rows 0 to 64 and the panel rows 65 to 105.
    setFixedSize(314, 106);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    // Made first: the panel's controls come first in the keyboard order.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setGeometry(0, 65, 314, 41);
    BitBtn1 = new QPushButton(PowerIcon(), Texts::CloseCaption, Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(232, 8, 75, 25);
    BitBtn1->setIconSize(QSize(16, 16));

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 314, 65);
    Button1 = new QPushButton(Texts::PickCaption, GroupBox1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(14, 22, 163, 25);

    BitBtn1->setFocus();

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // Qt's own dialog: the same on every desktop, and a test can drive it.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix(Texts::DefaultSuffix);
    OpenDialog1->setNameFilters({Texts::ArchiveFilter, Texts::AllFilesFilter});
    // Archives are listed first and preselected. The all-files filter lets the user pick a file
    // with any extension, which OpenArchive then has to accept or reject.
    OpenDialog1->selectNameFilter(Texts::ArchiveFilter);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show centres the window, so later show events keep a position the user may
    // have moved it to.
    if (fCentred) return;
    fCentred = true;
    if (const QScreen* screen = this->screen()) {
        // frameGeometry includes the title bar, so the whole window is centred, not just its
        // client area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm3::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::Information, Texts::ApplicationTitle, text, QMessageBox::Ok, this);
    box.exec();
}

void TForm3::Button1Click(QObject*) {
    try {
        // A cancelled dialog or an empty selection ends the click quietly, with no message.
        if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
        const QString fileName = OpenDialog1->selectedFiles().constFirst();
        ZLBArchive1.OpenArchive(FromQString(fileName));
        // Example: picking /home/u/a.org with a temporary folder of /tmp/ gives /tmp/a.org.
        // GetTempDirectory can raise here, after the archive is already open.
        const std::u16string destination = GetTempDirectory() + FromQString(QFileInfo(fileName).fileName());
        ZLBArchive1.ExtractAll(destination);
        ShowMessage(Texts::Success);
        // exec blocks, so the path is opened only after the success message is dismissed; a failed
        // openUrl is not reported.
        QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(destination)));
    } catch (const std::exception& error) {
        // what() is read as UTF-8 and appended after the failure text's two carriage returns.
        ShowMessage(Texts::Failure + QString::fromUtf8(error.what()));
    }
}

// With this the only window main shows, closing it lets QApplication's event loop end.
void TForm3::BitBtn1Click(QObject*) { close(); }
