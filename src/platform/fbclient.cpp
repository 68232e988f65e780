#include "platform/fbclient.h"

#include <QString>

#include "platform/exceptions.h"
#include "platform/fbtext.h"

namespace Fb {

Firebird::IMaster *Master()
{
    static Firebird::IMaster *master = Firebird::fb_get_master_interface();
    return master;
}

void Raise(const Firebird::IStatus *status, Side side)
{
    auto *s = const_cast<Firebird::IStatus *>(status);
    char buffer[2048];
    Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, s);
    QString text = FromClientText(buffer).trimmed();
    text.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const intptr_t *errors = s->getErrors();
    const int32_t code = errors && errors[0] == isc_arg_gds ? int32_t(errors[1]) : 0;
    if (side == Side::Connection)
        throw EIB_ISCError(text, code);
    throw EIBO_ISCError(text, code);
}

} // namespace Fb
