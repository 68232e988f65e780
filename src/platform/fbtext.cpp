/*
 * Converts text between QString and the client's bytes through the multibyte encoding of the C
 * library's current locale. Characters that cannot be encoded go out as '?', and bytes that cannot
 * be decoded come back one each as Latin-1 code points.
 */
#include "platform/fbtext.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#include <langinfo.h>

void UseEightBitLocale()
{
    // Under an ASCII-only codeset every non-ASCII character would fail, so only character handling
    // switches to UTF-8.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

QByteArray ToClientText(const QString &text)
{
    QByteArray bytes;
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    for (const uint c : text.toUcs4()) {
        const size_t n = std::wcrtomb(buffer, wchar_t(c), &state);
        if (n == size_t(-1)) {
            bytes += '?';
            // A failed conversion leaves the shift state undefined, so it starts again.
            state = {};
        } else {
            bytes.append(buffer, qsizetype(n));
        }
    }
    return bytes;
}

QString FromClientText(const char *text)
{
    QString result;
    std::mbstate_t state{};
    size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text, left, &state);
        // Invalid and truncated sequences alike give up one byte, and decoding resumes at the
        // next.
        if (n == size_t(-1) || n == size_t(-2)) {
            result += QChar(uchar(*text));
            ++text;
            --left;
            state = {};
            continue;
        }
        const char32_t c = char32_t(wc);
        result += QString::fromUcs4(&c, 1);
        text += n;
        left -= n;
    }
    return result;
}
