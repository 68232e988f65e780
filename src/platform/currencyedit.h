#pragma once

#include <functional>

#include <QLineEdit>
#include <QVariant>

// The numeric editor of the customer code: a whole number or nothing.
// Its value is null while the field is empty; typed text becomes the value
// when Enter commits it, and the field then shows the value in the display
// format "0" (no separators, no decimals). Typing accepts only what a code can
// hold: digits, the signs, the point, the comma, the settings' separators and
// blanks; the value reads the leading signed digits of the text once blanks
// and thousands separators are dropped, so "12,7" commits 12 and a text
// without digits commits 0.
class TcxCurrencyEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TcxCurrencyEdit(QWidget *parent = nullptr);

    // Null (invalid) when empty, else a qlonglong.
    QVariant EditValue() const { return m_value; }
    // Null clears the field; a number is rounded to a whole one; a text is read
    // as a commit reads it. Raises OnEditValueChanged when the value differs.
    void SetEditValue(const QVariant &value);

    // Raised after each change of the value, by a commit or by SetEditValue,
    // once the field already shows the new value. May be emptied (detached)
    // and set again at any time, also from inside the handler.
    std::function<void(QObject *sender)> OnEditValueChanged;
    // Called for each typed printable character before the field takes it;
    // the handler may change it, or set it to 0 to drop it.
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;

    static bool IsAcceptedChar(QChar c);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void handleKey(QKeyEvent *event);
    void commit();
    void assign(const QVariant &value);
    QVariant m_value;
};
