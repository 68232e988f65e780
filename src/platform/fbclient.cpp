/*
 * Gives access to the client's master interface, and reads its status vectors either into our
 * exceptions or into a lost-connection verdict.
 */
#include "platform/fbclient.h"

#include <algorithm>
#include <iterator>

#include <QString>

#include "platform/exceptions.h"
#include "platform/fbtext.h"

namespace Fb {

Firebird::IMaster *Master()
{
    // Fetched once, on first use; the initialisation of a function-local static is thread-safe.
    static Firebird::IMaster *master = Firebird::fb_get_master_interface();
    return master;
}

void Raise(const Firebird::IStatus *status, Side side)
{
    auto *s = const_cast<Firebird::IStatus *>(status);
    char buffer[2048];
    Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, s);
    QString text = FromClientText(buffer).trimmed();
    // CRLF is replaced first so that it yields one CR, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const intptr_t *errors = s->getErrors();
    // The code is taken only when the vector opens with a gds entry; otherwise ERRCODE is 0.
    const int32_t code = errors && errors[0] == isc_arg_gds ? int32_t(errors[1]) : 0;
    if (side == Side::Connection)
        throw EIB_ISCError(text, code);
    throw EIBO_ISCError(text, code);
}

bool ConnectionLost(const Firebird::IStatus *status)
{
    static constexpr intptr_t lost[] = {
        isc_network_error, isc_net_read_err,  isc_net_write_err, isc_lost_db_connection,
        isc_conn_lost,     isc_att_shutdown,  isc_shutdown,
    };
    const intptr_t *v = const_cast<Firebird::IStatus *>(status)->getErrors();
    // Every code of the vector: the one that says so need not come first.
    for (; v && v[0] != isc_arg_end; v += 2) {
        if (v[0] == isc_arg_gds && std::find(std::begin(lost), std::end(lost), v[1]) != std::end(lost))
            return true;
        // Entries are normally tag and value; a cstring entry spans three slots, so the loop steps
        // three in all.
        if (v[0] == isc_arg_cstring)
            ++v; // length and text
    }
    return false;
}

} // namespace Fb
