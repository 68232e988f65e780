#pragma once

#include <QString>

class TIBOQuery;

// Opens a read query: writing statements are refused with a warning, database
// errors are reported (statement text on the clipboard and in the box); both
// then end the caller with the silent abort. True when rows came back. An
// empty sql stands for the query's current text.
bool OpenQuery(TIBOQuery *Query, QString SQL = QString());

// True when the open query holds no row; asks for no exact count.
bool QueryIsEmpty(TIBOQuery *Query);
