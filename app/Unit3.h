// The restore window: pick a .org archive, unpack every file in it into a folder named
// after it in the user's temporary folder, say so, and open that folder.
#pragma once

#include "ZLIBArchive.h"

#include <QWidget>

#include <string>

class QFileDialog;
class QFrame;
class QGroupBox;
class QPushButton;

// The user's temporary folder, ending with a separator; raises "Unable to generate
// temporary path" when the system has none.
std::u16string GetTempDirectory();

class TForm3 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm3(QWidget* parent = nullptr);

    // Controls under their designer names; the window owns them.
    QFrame* Panel1;
    QPushButton* BitBtn1;
    QGroupBox* GroupBox1;
    QPushButton* Button1;
    QFileDialog* OpenDialog1;
    zlb::TZLBArchive ZLBArchive1;

  public slots:
    void Button1Click(QObject* Sender);
    void BitBtn1Click(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowMessage(const QString& text);
    bool fCentred = false;
};
