#include "platform/application.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Casvento Stato Ordini");
    return 0;
}
