#pragma once

#include <QString>
#include <QTextEdit>

// The rich-text view: editable, filled from a file.
class TRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);

    // Replaces the content with the file's. Rich text is read as such; any
    // other file shows as plain Windows-1252 text. A missing or unreadable
    // file raises EFOpenError and leaves the content as it was.
    void LoadFromFile(const QString &path);
};
