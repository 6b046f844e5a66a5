// Shared by the Qt tests: answering modal boxes and small file helpers.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <string>

namespace veradiroz::ui::testing {

// What a modal box showed when it was answered.
struct SeenBox {
    QString className;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    bool centredOnScreen = false;
};

// Waits for the next modal window, notes what it shows and closes it: a
// message box by its escape (else default) button, another dialog with
// `close`, by default reject(). Put one up before the action that opens the box.
class ModalAnswer : public QObject {
public:
    using Closer = std::function<void(QWidget*)>;

    explicit ModalAnswer(Closer close = nullptr) : close_(std::move(close)) {
        connect(&timer_, &QTimer::timeout, this, &ModalAnswer::Poll);
        timer_.start(10);
    }

    [[nodiscard]] bool Answered() const { return answered_; }
    [[nodiscard]] const SeenBox& Seen() const { return seen_; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        timer_.stop();
        answered_ = true;
        seen_.className = QString::fromLatin1(modal->metaObject()->className());
        seen_.title = modal->windowTitle();
        const QPoint offCentre = modal->frameGeometry().center() - modal->screen()->availableGeometry().center();
        seen_.centredOnScreen = offCentre.manhattanLength() <= 2;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen_.text = box->text();
            seen_.icon = box->icon();
            for (QAbstractButton* button : box->buttons()) {
                seen_.buttons << button->text();
            }
            seen_.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            seen_.escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
            QAbstractButton* press = box->escapeButton() ? box->escapeButton() : box->defaultButton();
            if (press != nullptr) {
                press->click();
                return;
            }
        }
        if (close_) {
            close_(modal);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    Closer close_;
    QTimer timer_;
    bool answered_ = false;
    SeenBox seen_;
};

// The child of parent named name; the test program stops when there is none.
template <typename T = QWidget>
T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    }
    return child;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace veradiroz::ui::testing
