/*
 * Builds the two lookup statements by appending a numeric customer code to fixed text, and turns
 * an availability count with its set-aside flag into a short cell label.
 */
#include "orders/orderquery.h"

QString CustomerExistsStatement(qint64 code)
{
    return QStringLiteral("SELECT ID FROM Clienti WHERE ID=") + QString::number(code);
}

QString OpenOrdersStatement(qint64 code)
{
    return QStringLiteral("SELECT Cliente_Citta, DataOrdine, Usato, ISBN, Titolo, Editore, Materia, Quantita, Prezzo,\r"
                          "       DataDisponibile, QuantitaDisponibile, QDisponibileUsato, Accantonato\r"
                          "  FROM OrdCli\r"
                          " WHERE IdCliente=")
        + QString::number(code) + QStringLiteral(" AND QuantitaConsegnata<Quantita");
}

QString AvailabilityText(const QVariant &count, const QVariant &accantonato)
{
    const qint64 n = count.isNull() ? 0 : count.toLongLong();
    // Null, zero and negative counts all give empty text: count 3 with "T" gives "3A", while count
    // 0 with "T" gives "".
    if (n <= 0)
        return {};
    QString text = QString::number(n);
    if (!accantonato.isNull() && accantonato.toString() == QLatin1String("T"))
        text += QLatin1Char('A');
    return text;
}
