#pragma once

#include <QColor>
#include <QWidget>

// A progress bar with a floating position and maximum (minimum 0). While the
// maximum is not below 0 the position stays between 0 and the maximum, so a
// count above the maximum reads back as the maximum.
class TcxProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit TcxProgressBar(QWidget *parent = nullptr);

    double Position() const { return m_position; }
    void SetPosition(double position);
    double Maximum() const { return m_maximum; }
    void SetMaximum(double maximum);
    double Minimum() const { return 0; }

    QColor BeginColor() const { return m_beginColor; }
    void SetBeginColor(const QColor &color);

    QSize sizeHint() const override { return {150, 21}; }

protected:
    void paintEvent(class QPaintEvent *event) override;
    void resizeEvent(class QResizeEvent *event) override;

private:
    int barWidth() const;
    void repaintWhenMoved();
    void paintBar();

    double m_position = 0;
    double m_maximum = 100;
    // TColor 54056: red 40, green 211, blue 0.
    QColor m_beginColor{40, 211, 0};
    int m_paintedWidth = -1;
};
