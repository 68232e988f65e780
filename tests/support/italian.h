#pragma once

#include "platform/formatsettings.h"

// Italian formatting settings for as long as it lives, the earlier ones after.
class ItalianFormatSettings
{
public:
    ItalianFormatSettings() : m_saved(FormatSettings()) { FormatSettings() = TFormatSettings::italian(); }
    ~ItalianFormatSettings() { FormatSettings() = m_saved; }
    ItalianFormatSettings(const ItalianFormatSettings &) = delete;
    ItalianFormatSettings &operator=(const ItalianFormatSettings &) = delete;

private:
    TFormatSettings m_saved;
};
