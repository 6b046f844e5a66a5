/*
 * Builds a small fixed-size dialog in its constructor: a sunken, coloured panel of labels above a
 * single OK button. Each widget has a Qt parent that deletes it, so the member pointers are plain
 * references. After construction only two events matter: showing the box centres it on its screen,
 * and the key handler keeps the cancel key from closing it.
 */
#include "app/About.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/Application.h"
#include "veradiroz/version.h"

namespace veradiroz::ui {

namespace {

const QColor kPanelColour(242, 252, 203);

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Info"));

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel->setMinimumSize(281, 161);
    // A child widget does not fill its background by itself; without this the colour set below
    // would not show.
    Panel->setAutoFillBackground(true);
    QPalette panelPalette = Panel->palette();
    panelPalette.setColor(QPalette::Window, kPanelColour);
    Panel->setPalette(panelPalette);

    ProgramIcon = new QLabel(Panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(TApplication::ProgramIcon().pixmap(32, 32));
    ProgramIcon->setFixedSize(32, 32);
    ProgramIcon->setScaledContents(true);

    ProductName = new QLabel(QStringLiteral("Dedivozo Veradiroz"), Panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));

    // A frame just wide enough for "Version 1.0" puts the date on a line of
    // its own, whatever the font.
    Version = new QLabel(QStringLiteral("Version " VERADIROZ_VERSION " Sep-1999"), Panel);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setWordWrap(true);
    Version->setFixedWidth(Version->fontMetrics().horizontalAdvance(QStringLiteral("Version " VERADIROZ_VERSION)) + 4);

    Copyright = new QLabel(QStringLiteral("Copyright © 1999 Dedivozo"), Panel);
    Copyright->setObjectName(QStringLiteral("Copyright"));

    Comments = new QLabel(QString(), Panel);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    // Keeps room for three lines although the label starts empty, so the panel does not collapse
    // there.
    Comments->setMinimumHeight(3 * Comments->fontMetrics().lineSpacing());

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version, 0, Qt::AlignLeft);
    texts->addStretch();

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addLayout(texts);
    top->addStretch(1);

    auto* panelLayout = new QVBoxLayout(Panel);
    panelLayout->setContentsMargins(10, 10, 10, 8);
    panelLayout->addLayout(top, 1);
    panelLayout->addWidget(Copyright);
    panelLayout->addWidget(Comments);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // accept() hides the dialog and does not delete it, so the same object can be shown again.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Panel);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);

    // Must come after the layouts are filled, as sizeHint() is worked out from them. Width and
    // height grow separately: a hint of 310 by 200 gives 310 by 213.
    setFixedSize(QSize(298, 213).expandedTo(sizeHint()));
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // There is no cancel button, so Esc does nothing; the window's close
    // button still closes the box.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Enter still gets through to QDialog, which presses the default button.
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen()) {
        // move() places the window with its frame, so the frame is centred, not the bare contents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace veradiroz::ui
