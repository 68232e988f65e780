#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// Answers the modal boxes a test provokes. A box is answered by the object
// name of its button ("Yes", "No", "OK", ... as the program's dialog names
// them); the platform's own message box is answered by its standard button
// of that name.
class ModalAnswerer
{
public:
    // Queues answers: the n-th modal box that opens gets the n-th answer.
    // An answer may also be "close" (the window's close box).
    void Answer(const QStringList &buttonNames);
    void Answer(const QString &buttonName) { Answer(QStringList{buttonName}); }
    // Called with each box before it is answered.
    std::function<void(class QWidget *box)> OnBox;

    // Caption and text of every box answered so far.
    QStringList Captions;
    QStringList Texts;
    int Count() const { return int(Texts.size()); }

    ModalAnswerer();
    ~ModalAnswerer();

private:
    void poll();
    QStringList m_pending;
    class QTimer *m_timer;
};

// The message text a box shows (its "Message" label, or a QMessageBox's text).
QString BoxText(class QWidget *box);
