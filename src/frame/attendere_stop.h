#pragma once

#include <QString>
#include <QWidget>

#include "platform/closeaction.h"

class QLabel;
class QToolButton;
class TcxProgressBar;

// The progress window with a stop button, on top of the others while a long
// piece of work runs on the user-interface thread. The work drives it through
// the global FAttendere_Stop: the bar, LabelOperazione, LabelPos, LabelTempo,
// and it polls StopRequested.
//
// The window has no close button, but the system can still close it (its
// close key). Then FormClose runs as usual: the global becomes nullptr before
// the window goes away. The work must therefore never keep the pointer across
// a message-processing call: it reads FAttendere_Stop again afterwards and
// takes nullptr as a stop (StopWanted() does both tests).
class TFAttendere_Stop : public QWidget
{
    Q_OBJECT
public:
    ~TFAttendere_Stop() override;

    // Creates and shows a new window and makes it the current one.
    static void Start(const QString &operation, int maximum, const QString &caption);
    // True when the current window asked to stop, or when none is open.
    static bool StopWanted();

    void SpeedButtonStopClick(QObject *sender);
    void FormClose(QObject *sender, TCloseAction &action);

    QLabel *LabelAttendere_;
    QLabel *LabelAttendere;
    QLabel *LabelOperazione;
    QLabel *LabelPos;
    QToolButton *SpeedButtonStop;
    QLabel *LabelTempo;
    TcxProgressBar *ProgressBar;

    QString FOperation;
    bool StopRequested = false;

protected:
    void closeEvent(class QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    explicit TFAttendere_Stop(QWidget *parent = nullptr);
    void fitLabels();

    bool m_closing = false;
};

extern TFAttendere_Stop *FAttendere_Stop;

// The red octagonal stop sign of the stop button, 20 x 20, transparent around.
class QPixmap StopSignPixmap();
