#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The wait window for short notices: a red title over a wrapped message,
// shown without being modal. Callers close it themselves and may change its
// caption, title text and message font while it is open.
class TFAttendere : public QWidget
{
    Q_OBJECT
public:
    explicit TFAttendere(QWidget *parent = nullptr);

    // Shows message, creating the window when none exists; an empty caption
    // gives the application's title.
    static void ShowWait(const QString &message, const QString &caption);

    // Close handler: the window is released and FAttendere cleared.
    void FormClose();

    QLabel *LabelAttendere;
    QLabel *Messaggio;

protected:
    void closeEvent(QCloseEvent *event) override;
};

extern TFAttendere *FAttendere;
