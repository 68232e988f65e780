#pragma once

#include <cstdint>

#include <QString>

// The program's message boxes: each sets the program's look of the message
// dialog, sounds its system sound and shows Italian texts. The two modules
// hold twins that behave the same.
namespace FunKT {
void SetMessageStyle();
void ShowInfo(const QString &text);
bool AskYesNo(const QString &text); // True only when the Yes button closed it
} // namespace FunKT

namespace FunKT_Ridotto {
void SetMessageStyle();
void ShowWarning(const QString &text);
void ShowError(const QString &text);
void ShowInfo(const QString &text);
bool AskYesNo(const QString &text);

// Waits while window messages keep being handled; timers and input run on.
void Delay(uint32_t milliseconds);
} // namespace FunKT_Ridotto
