/*
 * A line edit that holds a whole-number value and reports changes through OnEditValueChanged.
 * Typing and pasting accept only digits, signs, separators and spaces. Enter commits the text, and
 * both commit and SetEditValue go through wholeValue and assign, which rewrites the text and calls
 * the handler only when the value changed.
 */
#include "platform/currencyedit.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QPointer>
#include <QValidator>

#include "platform/application.h"
#include "platform/formatsettings.h"
#include "platform/varconv.h"

namespace {

// Keeps pasted text to the characters typing accepts.
class CodeValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        State state = Invalid;
        RunHandler([&] {
            // Qt calls the validator from its own frames, so the check runs under RunHandler; if
            // it raises, the input counts as invalid.
            state = std::all_of(input.begin(), input.end(), TcxCurrencyEdit::IsAcceptedChar) ? Acceptable : Invalid;
        });
        return state;
    }
};

QVariant wholeValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // llround rounds half away from zero: 12.5 becomes 13 and -12.5 becomes -13.
        return QVariant(qlonglong(std::llround(value.toDouble())));
    case QMetaType::QString:
        if (value.toString().trimmed().isEmpty())
            return {};
        // Blank or whitespace-only text becomes the null value; any other string is read by
        // LeadingWholeNumber.
        return QVariant(qlonglong(LeadingWholeNumber(value.toString())));
    default:
        return QVariant(value.toLongLong());
    }
}

} // namespace

TcxCurrencyEdit::TcxCurrencyEdit(QWidget *parent) : QLineEdit(parent)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(19);
    f.setBold(true);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setValidator(new CodeValidator(this));
}

bool TcxCurrencyEdit::IsAcceptedChar(QChar c)
{
    const TFormatSettings &fs = FormatSettings();
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-')
        || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(' ') || c == fs.ThousandSeparator
        || c == fs.DecimalSeparator;
}

void TcxCurrencyEdit::SetEditValue(const QVariant &value)
{
    assign(wholeValue(value));
}

void TcxCurrencyEdit::commit()
{
    // Empty text is the null value; anything else reads as a whole number.
    assign(wholeValue(QVariant(text())));
}

void TcxCurrencyEdit::assign(const QVariant &value)
{
    // Null and non-null always differ, and two nulls count as unchanged, so clearing an empty
    // field calls no handler.
    const bool changed = value.isNull() != m_value.isNull() || (!value.isNull() && value != m_value);
    m_value = value;
    setText(value.isNull() ? QString() : QString::number(value.toLongLong()));
    if (!changed || !OnEditValueChanged)
        return;
    // A copy: the handler may detach itself while it runs.
    const auto handler = OnEditValueChanged;
    handler(this);
}

void TcxCurrencyEdit::keyPressEvent(QKeyEvent *event)
{
    // The value-changed handler (a whole lookup) runs from here.
    RunHandler([&] { handleKey(event); });
}

void TcxCurrencyEdit::handleKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // commit may run the value-changed handler; the QPointer lets the base class see Enter
        // only if the widget still exists afterwards.
        QPointer<TcxCurrencyEdit> self(this);
        commit();
        if (self)
            QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    const bool printable = typed.size() == 1 && typed[0].isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!printable) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The key handler gets the character by reference and may replace it, or set it to null so
    // that nothing is inserted.
    QChar key = typed[0];
    if (OnKeyPress) {
        QPointer<TcxCurrencyEdit> self(this);
        const auto handler = OnKeyPress;
        handler(this, key);
        if (!self)
            return;
    }
    // Printable keys are consumed here and inserted by hand, so the base class never types a
    // character that IsAcceptedChar rejects.
    event->accept();
    if (!key.isNull() && IsAcceptedChar(key))
        insert(QString(key));
}
