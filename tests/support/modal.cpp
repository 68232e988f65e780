/*
 * Answers modal boxes by polling. A 20 ms timer calls poll, which looks at the active modal
 * widget. When an answer is queued, poll takes the first one, records the box's caption and text,
 * calls OnBox, and then closes the box or clicks the named button. BoxText supplies the recorded
 * text.
 */
#include "support/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

ModalAnswerer::ModalAnswerer() : m_timer(new QTimer)
{
    m_timer->setInterval(20);
    QObject::connect(m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer->start();
}

ModalAnswerer::~ModalAnswerer()
{
    delete m_timer;
}

void ModalAnswerer::Answer(const QStringList &buttonNames)
{
    m_pending += buttonNames;
}

QString BoxText(QWidget *box)
{
    // A box that shows a lone CR as a line break keeps the original text aside.
    if (box->property("rawText").isValid())
        return box->property("rawText").toString();
    if (auto *mb = qobject_cast<QMessageBox *>(box))
        return mb->text();
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
        return label->property("rawText").isValid() ? label->property("rawText").toString() : label->text();
    return {};
}

void ModalAnswerer::poll()
{
    QWidget *box = QApplication::activeModalWidget();
    if (!box || m_pending.isEmpty() || !box->isVisible())
        return;
    // The property marks a box once it has been answered. A box still open on the next tick
    // therefore does not consume a second queued answer.
    if (box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    const QString name = m_pending.takeFirst();
    Captions << box->windowTitle();
    Texts << BoxText(box);
    if (OnBox)
        OnBox(box);
    if (name == QLatin1String("close")) {
        box->close();
        return;
    }
    if (auto *mb = qobject_cast<QMessageBox *>(box)) {
        static const QHash<QString, QMessageBox::StandardButton> map{
            {QStringLiteral("Yes"), QMessageBox::Yes}, {QStringLiteral("No"), QMessageBox::No},
            {QStringLiteral("OK"), QMessageBox::Ok}, {QStringLiteral("Cancel"), QMessageBox::Cancel}};
        // Names that are not in the map fall back to Ok. If the box lacks that standard button,
        // the search by object name below still runs.
        if (QAbstractButton *b = mb->button(map.value(name, QMessageBox::Ok))) {
            b->click();
            return;
        }
    }
    if (auto *b = box->findChild<QAbstractButton *>(name)) {
        b->click();
        return;
    }
    // A box with no matching button is closed, so the test does not hang waiting on it.
    qWarning("ModalAnswerer: no button %s in box %s", qPrintable(name), qPrintable(box->windowTitle()));
    box->close();
}
