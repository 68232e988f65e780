#pragma once

class TIBODatabase;

// Ends db's attachment from the server side, as a server restart or a cut
// network would: db still believes it is connected, its next statement fails.
void CutConnection(TIBODatabase &db);
