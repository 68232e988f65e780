#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

// A small reader of rich text (RTF): groups, the font and colour tables,
// sizes, bold, italic, underline, colours, paragraphs with their alignment,
// line breaks and tabs, hex and Unicode escapes; destinations it does not
// show (pictures, style sheet, document information, ...) are skipped.
// Damaged or truncated input gives what could be read: the reader never
// fails, and its time and depth are bounded by the input's length.
namespace RtfReader {

// True when the data starts the way a rich-text file does ("{\rtf").
bool IsRtf(const QByteArray &data);

// Replaces the document's content with the rich text.
void Read(const QByteArray &data, QTextDocument &doc);


} // namespace RtfReader
