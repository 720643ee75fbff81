// The restore window, driven through its real widgets on the offscreen platform.
#include "StyleManager.h"
#include "Texts.h"
#include "Unit3.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <cstring>
#include <functional>
#include <zlib.h>

namespace {

// Copies the UTF-16 code units as they are; the length is counted in code units, so surrogate
// pairs stay intact.
std::u16string U(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Catches the shell's open requests.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Receives every file URL the form opens through QDesktopServices, once initTestCase has
    // routed the "file" scheme to this object's "open" slot.
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Each test slot builds its own TForm3. The fixture's shared state (messages, caught URLs, the
// modal flag and the temporary folder) is reset by init before each slot.
class RestoreWindowTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir root;
    QString tempDir; // the program's temporary folder ($TMPDIR)
    UrlCatcher catcher;
    QStringList messages;
    // Set by a WhenModal timer that gave up; Restore checks it after the click returns.
    bool missedModal = false;

    QString Path(const QString& name) const { return root.filePath(name); }

    // Acts on the next modal window of type T; fails the test at once instead of hanging
    // when none appears.
    template <typename T> void WhenModal(std::function<void(T*)> action) {
        // Polls every 10 ms for the active modal widget. The lambda holds copies of the timer and
        // counter pointers, so the counter lives on the heap and is freed in whichever branch ends
        // the polling.
        auto* timer = new QTimer(this);
        auto* waited = new int(0);
        connect(timer, &QTimer::timeout, this, [=, this] {
            if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                delete waited;
                action(modal);
            } else if ((*waited += 10) > 5000) {
                timer->stop();
                timer->deleteLater();
                delete waited;
                missedModal = true;
                if (QWidget* other = QApplication::activeModalWidget()) other->close();
            }
        });
        timer->start(10);
    }

    // Picks `file` in the open dialog (or cancels when empty), then reads and closes the
    // message box that follows.
    void Restore(TForm3& form, const QString& file) {
        // Both watchers are armed before Button1Click runs. They fire from the event loop that
        // runs while the dialog is open.
        WhenModal<QFileDialog>([=, this](QFileDialog* dialog) {
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed into the dialog's own name field, as a user would.
            auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(nameField != nullptr);
            nameField->setText(file);
            // Accept is queued so that this callback finishes and the watcher for the following
            // message box is armed before the dialog closes.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            WhenModal<QMessageBox>([this](QMessageBox* box) {
                // Success and failure are both reported in an information box with only an OK
                // button, as the edge cases' expected texts show.
                QCOMPARE(box->icon(), QMessageBox::Information);
                QCOMPARE(box->standardButtons(), QMessageBox::Ok);
                messages.append(box->text());
                box->button(QMessageBox::Ok)->click();
            });
        });
        form.Button1Click(form.Button1);
        QVERIFY2(!missedModal, "an expected dialog did not appear");
    }

    // Removes any earlier file so CreateArchive starts empty. With savePaths false only the entry
    // names are stored.
    void MakeArchive(const QString& name, const std::vector<std::pair<QString, QByteArray>>& entries,
                     bool savePaths = false) {
        zlb::TZLBArchive archive;
        archive.SetSavePaths(savePaths);
        QFile::remove(Path(name));
        archive.CreateArchive(U(Path(name)));
        for (const auto& [entryName, content] : entries) {
            zlb::TMemoryStream stream(std::vector<uint8_t>(content.begin(), content.end()));
            archive.AddStream(U(entryName), stream);
        }
        std::vector<std::u16string> none;
        archive.AddFiles(none); // writes the file also when there is no entry
    }

    // Returns a marker instead of empty bytes, so a missing file cannot match an expected empty
    // content.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

  private slots:
    // TMPDIR is pointed into the temporary root, so every extraction lands in a folder the test
    // owns. The font substitution gives the form a font to measure with when it asks for Tahoma
    // and that font is not installed.
    void initTestCase() {
        QVERIFY(root.isValid());
        tempDir = root.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tempDir);
        qputenv("TMPDIR", tempDir.toUtf8());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
    }

    // Removes the URL handler before the catcher it points to is destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Empties the temporary folder so that later checks on whether a folder exists see only the
    // current test's output.
    void init() {
        messages.clear();
        catcher.opened.clear();
        missedModal = false;
        QDir(tempDir).removeRecursively();
        QDir().mkpath(tempDir);
    }

    void windowMatchesItsDesign() {
        TForm3 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Velmora Originalbildsåterställning  version 1.0"));
        // Equal minimum and maximum sizes leave the window at a fixed size of 314 by 106.
        QCOMPARE(form.size(), QSize(314, 106));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        // The panel starts at y 65, where the 65-high group box ends, and its height of 41 reaches
        // the form's 106.
        QCOMPARE(form.Panel1->geometry(), QRect(0, 65, 314, 41));
        // The close button runs from x 232 to 307, 7 pixels inside the panel's right edge at 314.
        QCOMPARE(form.BitBtn1->geometry(), QRect(232, 8, 75, 25));
        QCOMPARE(form.GroupBox1->geometry(), QRect(0, 0, 314, 65));
        QCOMPARE(form.Button1->geometry(), QRect(14, 22, 163, 25));
        QCOMPARE(form.BitBtn1->text(), QStringLiteral("&Stäng"));
        QCOMPARE(form.Button1->text(), QStringLiteral("Välj fil att packa upp..."));
        QVERIFY(!form.BitBtn1->icon().isNull());
        QCOMPARE(form.OpenDialog1->defaultSuffix(), QStringLiteral("org"));
        QCOMPARE(form.OpenDialog1->nameFilters(),
                 QStringList({QStringLiteral("Velmora originalbilder (*.org)"), QStringLiteral("Alla filer (*.*)")}));
        QCOMPARE(form.OpenDialog1->selectedNameFilter(), QStringLiteral("Velmora originalbilder (*.org)"));
        // Before any restore the form's archive uses the default level and has no archive open.
        QCOMPARE(form.ZLBArchive1.CompressionLevel(), zlb::fcDefault);
        QVERIFY(form.ZLBArchive1.ArchiveName().empty());
        QCOMPARE(form.font().pointSize(), 8);
    }

    // The room needed is the caption's width without the '&' mnemonic marks, plus the icon width
    // and a 4-pixel gap, plus 8 for margins. A 40-pixel caption with a 16-pixel icon needs 40 + 20
    // + 8 = 68, which fits the close button's width of 75.
    void captionsFitTheirButtons() {
        TForm3 form;
        for (QPushButton* button : {form.Button1, form.BitBtn1}) {
            const QFontMetrics metrics(button->font());
            const int iconRoom = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int needed = metrics.horizontalAdvance(button->text().remove(QLatin1Char('&'))) + iconRoom + 8;
            QVERIFY2(needed <= button->width(), qPrintable(button->text() + " needs " + QString::number(needed)));
        }
    }

    // With only two focusable buttons, Tab cycles between them in both steps.
    void tabMovesFromTheCloseButtonToThePickButton() {
        TForm3 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.BitBtn1->setFocus();
        QTest::keyClick(form.BitBtn1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Button1));
        QTest::keyClick(form.Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.BitBtn1));
    }

    // "&Stäng" makes Alt+S the close button's mnemonic. The window is given up to 2000 ms to hide.
    void altSClosesTheWindow() {
        TForm3 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 2000);
    }

    // An unknown name yields false, exactly one report and no style sheet. The style sheet is
    // global to the application, so it is cleared at the end to keep it from later tests.
    void styleIsAppliedByName() {
        auto& application = *qobject_cast<QApplication*>(QCoreApplication::instance());
        const auto report = [this](const QString& text) { messages.append(text); };
        QVERIFY(!TStyleManager::TrySetStyle(application, QStringLiteral("No Such Style"), report));
        QCOMPARE(messages, QStringList{QStringLiteral("Style 'No Such Style' not found")});
        QVERIFY(application.styleSheet().isEmpty());
        QVERIFY(TStyleManager::TrySetStyle(application, Texts::StyleName, report));
        QVERIFY(application.styleSheet().contains(QStringLiteral("QPushButton")));
        application.setStyleSheet({});
    }

    // The archive is extracted into a folder named after the archive file inside TMPDIR, and that
    // folder's URL is what the form opens.
    void restoresEveryFileAndOpensTheFolder() {
        MakeArchive(QStringLiteral("bild1.org"), {{QStringLiteral("bild1.bmp"), QByteArray(30000, 'b')},
                                                  {QStringLiteral("info.txt"), QByteArray("om bilden")}});
        TForm3 form;
        Restore(form, Path(QStringLiteral("bild1.org")));
        QCOMPARE(messages, QStringList{QStringLiteral("Filen packades upp korrekt.")});
        const QString folder = tempDir + QStringLiteral("/bild1.org");
        QCOMPARE(Read(folder + QStringLiteral("/bild1.bmp")), QByteArray(30000, 'b'));
        QCOMPARE(Read(folder + QStringLiteral("/info.txt")), QByteArray("om bilden"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QVERIFY(!form.ZLBArchive1.ArchiveName().empty()); // stays open until the next restore
    }

    // Rejecting the file dialog must skip the message box, the folder opening and any extraction.
    void cancellingDoesNothing() {
        TForm3 form;
        Restore(form, QString());
        QVERIFY(messages.isEmpty());
        QVERIFY(catcher.opened.isEmpty());
        QCOMPARE(QDir(tempDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Each failure message starts with the same prefix and two carriage returns, followed by the
    // archive component's own error text. The "opened" column says whether the destination folder
    // is handed to the shell.
    void edgeCases_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("opened");
        const QString failure = QStringLiteral("Det gick inte att packa upp filen!\r\r");
        QTest::newRow("not an archive") << "junk" << failure + "The archive file appears to be corrupted" << false;
        QTest::newRow("same archive twice") << "twice"
                                            << "Filen packades upp korrekt." << true;
        QTest::newRow("stored paths restore flat") << "paths"
                                                   << "Filen packades upp korrekt." << true;
        QTest::newRow("no entries") << "empty"
                                    << "Filen packades upp korrekt." << true;
        QTest::newRow("a file holds the folder's name")
            << "blocked" << failure + "Unable to create destination path" << false;
        QTest::newRow("damaged entry") << "damaged" << failure + "File (1) is corrupt" << false;
    }

    // Each kind prepares case.org and its surroundings; then a single Restore and the shared
    // checks follow.
    void edgeCases() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, opened);
        const QString archive = Path(QStringLiteral("case.org"));
        const QString folder = tempDir + QStringLiteral("/case.org");
        TForm3 form;
        if (kind == "junk") {
            QFile file(archive);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is a picture, not an archive");
        } else if (kind == "twice") {
            MakeArchive(QStringLiteral("case.org"), {{QStringLiteral("a.bmp"), QByteArray("first")}});
            Restore(form, archive);
            QFile changed(folder + QStringLiteral("/a.bmp"));
            QVERIFY(changed.open(QIODevice::WriteOnly));
            changed.write("changed by the user");
            changed.close();
            messages.clear();
            catcher.opened.clear();
        } else if (kind == "paths") {
            MakeArchive(QStringLiteral("case.org"),
                        {{QStringLiteral("C:\\one\\bild.bmp"), QByteArray("one")},
                         {QStringLiteral("C:\\two\\bild.bmp"), QByteArray("two")}},
                        true);
        } else if (kind == "empty") {
            // An archive without entries reports success and opens the folder, yet no folder is
            // created.
            MakeArchive(QStringLiteral("case.org"), {});
        } else if (kind == "blocked") {
            // Creates an empty regular file at the destination folder's path, so no directory can
            // be made there. The file is closed when the block ends.
            MakeArchive(QStringLiteral("case.org"), {{QStringLiteral("a.bmp"), QByteArray("x")}});
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (kind == "damaged") {
            // Two 5000-byte entries, so that entry 0 is extracted before entry 1 fails.
            MakeArchive(QStringLiteral("case.org"), {{QStringLiteral("a.bmp"), QByteArray(5000, 'a')},
                                                     {QStringLiteral("b.bmp"), QByteArray(5000, 'b')}});
            // Damage entry 1's zlib data and give the trailer a matching checksum.
            QFile file(archive);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            zlb::TZLBArchive reader;
            reader.OpenArchive(U(archive));
            const auto item = reader.Files(1);
            // The reader is closed before the damaged bytes are written to the file.
            reader.CloseArchive();
            // A zlib stream opens with a 2-byte header, so start + 2 is the first byte of entry
            // 1's deflate data.
            bytes[item.start + 2] = static_cast<char>(0xFF);
            // The checksum covers everything before the last 36 bytes and goes into their first 4,
            // in host byte order. The whole-file check then passes, and only the entry's own
            // decoding fails.
            const auto crc = static_cast<quint32>(
                crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size() - 36)));
            std::memcpy(bytes.data() + bytes.size() - 36, &crc, 4);
            // readAll left the position at the end. The length is unchanged, so writing from 0
            // replaces the bytes in place.
            file.seek(0);
            file.write(bytes);
        }
        Restore(form, archive);
        QCOMPARE(messages, QStringList{message});
        QCOMPARE(catcher.opened.isEmpty(), !opened);
        if (opened) QCOMPARE(catcher.opened.constFirst(), QUrl::fromLocalFile(folder));
        if (kind == "junk") QVERIFY(!QFile::exists(folder));
        if (kind == "twice") QCOMPARE(Read(folder + QStringLiteral("/a.bmp")), QByteArray("first"));
        if (kind == "paths") {
            // Flat: the later entry of the same name wins.
            QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"bild.bmp"});
            QCOMPARE(Read(folder + QStringLiteral("/bild.bmp")), QByteArray("two"));
        }
        if (kind == "empty") QVERIFY(!QFile::exists(folder));
        // Entry 0 was already extracted whole before entry 1 failed.
        if (kind == "damaged") QCOMPARE(Read(folder + QStringLiteral("/a.bmp")), QByteArray(5000, 'a'));
        // The window stays usable: another restore works.
        if (kind == "junk" || kind == "damaged") {
            messages.clear();
            MakeArchive(QStringLiteral("good.org"), {{QStringLiteral("g.bmp"), QByteArray("g")}});
            Restore(form, Path(QStringLiteral("good.org")));
            QCOMPARE(messages, QStringList{QStringLiteral("Filen packades upp korrekt.")});
        }
    }
};

// Creates the QApplication and runs the slots. The moc include is needed because the Q_OBJECT
// classes are declared in this .cpp file.
QTEST_MAIN(RestoreWindowTest)
#include "RestoreWindowTest.moc"
