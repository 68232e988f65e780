#!/usr/bin/env bash
# demodb.sh PATH
# Creates a demo shop database at PATH on the local Firebird server (started
# when it is not running): some dozens of customers with Italian names and
# towns, and their order lines, open, delivered and set aside, new and used
# copies. The data are always the same. Like many an Italian shop's database,
# its texts are ISO8859_1 with the Italian collation (IT_IT), which the client
# reports with each text column. Codes worth trying in the program:
#   1 to 48  customers; most have open orders, customer 1 has many
#   5, 17, 29  every order delivered ("Non risultano ordini non evasi")
#   11, 23   no orders at all
#   49       name, town and titles with typographic quotes, dashes and the
#            euro sign, stored as a Windows program stores them (Windows-1252)
#   99       no such customer ("Il codice inserito non è presente nel database")
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
  echo "usage: demodb.sh PATH" >&2
  exit 2
fi
bash scripts/firebird.sh start >&2

NOMI=(Mario Lucia Giuseppe Anna Francesco Giulia Luca Chiara Marco Sara Paolo Elena Andrea
  Francesca Stefano Valentina Roberto Silvia Alessandro Federica Davide Martina Nicolò Beatrice
  Matteo Ilaria Simone Noemi Lorenzo Agnese)
COGNOMI=(Rossi Bianchi Verdi Russo Ferrari Esposito Romano Colombo Ricci Marino Greco Bruno
  Gallo Conti "De Luca" Mancini Costa Giordano Rizzo Lombardi Moretti Barbieri Fontana Santoro
  Mariani Rinaldi Caruso Ferrara Galli Martini)
CITTA=(Bologna Modena Parma Ferrara Ravenna Forlì Cesena Rimini Imola Faenza Carpi "Reggio Emilia"
  Piacenza Cantù Lugo "San Lazzaro di Savena" Casalecchio Sassuolo Cervia Riccione)
# Title|publisher|subject|price|ISBN
LIBRI=(
  "I promessi sposi|Mondadori|Narrativa classica|9.90|9788804668237"
  "La coscienza di Zeno|Einaudi|Narrativa classica|12.00|9788806219352"
  "Il barone rampante|Mondadori|Narrativa|11.50|9788804667926"
  "Le città invisibili|Mondadori|Narrativa|12.50|9788804668015"
  "Il nome della rosa|Bompiani|Narrativa|14.90|9788845292613"
  "Se questo è un uomo|Einaudi|Memorialistica|11.00|9788806219451"
  "La Storia|Einaudi|Narrativa|15.00|9788806220457"
  "Il Gattopardo|Feltrinelli|Narrativa classica|10.00|9788807900983"
  "L'amica geniale|E/O|Narrativa|18.00|9788866320326"
  "Cent'anni di solitudine|Mondadori|Narrativa straniera|13.00|9788804667919"
  "Così è (se vi pare)|Mondadori|Teatro|8.50|9788804671688"
  "Uno, nessuno e centomila|Feltrinelli|Narrativa classica|9.00|9788807900488"
  "Storia d'Italia dal 1861 a oggi|Laterza|Storia|24.00|9788842095743"
  "Breve storia della filosofia|Laterza|Filosofia|19.50|9788842097839"
  "Lessico famigliare|Einaudi|Narrativa|12.00|9788806219468"
  "La luna e i falò|Einaudi|Narrativa|11.00|9788806219307"
  "Il sistema periodico|Einaudi|Narrativa|12.00|9788806219369"
  "Novecento|Feltrinelli|Teatro|8.00|9788807881824"
  "Seta|Feltrinelli|Narrativa|9.00|9788807881800"
  "Il giorno della civetta|Adelphi|Giallo|11.00|9788845920516"
  "La forma dell'acqua|Sellerio|Giallo|12.00|9788838912207"
  "Il cane di terracotta|Sellerio|Giallo|12.00|9788838912795"
  "Sostiene Pereira|Feltrinelli|Narrativa|9.50|9788807881398"
  "Atlante di geografia|De Agostini|Scolastica|28.90|9788851170035"
  "Grammatica della lingua italiana|Zanichelli|Scolastica|32.50|9788808921116"
  "Vocabolario della lingua italiana|Zanichelli|Dizionari|89.00|9788808331052"
  "Matematica blu 2.0|Zanichelli|Scolastica|36.40|9788808537485"
  "Cucina italiana regionale|Giunti|Cucina|22.00|9788809878372"
  "Il cucchiaio d'argento|Editoriale Domus|Cucina|39.00|9788872127940"
  "Guida ai funghi d'Europa|Mondadori|Natura|25.00|9788804709282"
  "Pinocchio|Giunti|Ragazzi|9.90|9788809766884"
  "Cuore|Einaudi Ragazzi|Ragazzi|10.00|9788866561972"
  "Il piccolo principe|Bompiani|Ragazzi|8.00|9788845298998"
  "Storia dell'arte italiana|Electa|Arte|45.00|9788837035488"
  "Perché leggere i classici|Mondadori|Saggistica|13.00|9788804668053"
  "Lezioni americane|Mondadori|Saggistica|12.00|9788804668046"
  "Il mondo di Sofia|TEA|Filosofia|12.00|9788850242368"
  "Gomorra|Mondadori|Attualità|13.00|9788804681212"
  "La solitudine dei numeri primi|Mondadori|Narrativa|13.00|9788804689997"
  "Io non ho paura|Einaudi|Narrativa|11.00|9788806219529"
)

# A text as a shop's Windows program stores it through the ISO8859_1
# connection: its Windows-1252 bytes, as a hex literal so they stay exact.
cp1252() { printf "x'%s'" "$(printf '%s' "$1" | iconv -f UTF-8 -t CP1252 | od -An -v -tx1 | tr -d ' \n')"; }
# Customer 49's open lines: title|publisher|subject|price|ISBN|new|used|set aside
WINDOWS=(
  "L’amica geniale … “prima” parte|Edizioni E/O – Roma|Narrativa|18.00|9788866320326|2|0|T"
  "Storia d’Italia – 1861–2011|Laterza|Storia|24.00|9788842095743|NULL|0|F"
  "Œuvres — “La Pléiade”|Gallimard|Narrativa straniera|65.00|9782070111213|0|1|F"
  "Risparmiare 1.000 € l’anno|Sperling & Kupfer|Economia • Famiglia|14.90|9788820012345|1|0|F"
)

seed=20261214
# pick N sets P to a number from 0 to N-1 (no subshell: the seed must advance).
pick() { seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); P=$(( (seed / 65536) % $1 )); }

SQL=$(mktemp)
trap 'rm -f "$SQL"' EXIT
{
  cat tests/fixtures/schema.sql
  riga=0
  for id in $(seq 1 48); do
    nome=${NOMI[$(( (id * 7) % ${#NOMI[@]} ))]}
    cognome=${COGNOMI[$(( (id * 11 + 3) % ${#COGNOMI[@]} ))]}
    citta=${CITTA[$(( (id * 5 + 1) % ${#CITTA[@]} ))]}
    printf "INSERT INTO Clienti VALUES (%d, '%s', '%s');\n" "$id" "${cognome//\'/\'\'} $nome" "${citta//\'/\'\'}"
    case $id in
      11|23) continue ;;
      1) righe=18 ;;
      *) pick 8; righe=$(( 1 + P )) ;;
    esac
    for _ in $(seq 1 "$righe"); do
      riga=$((riga + 1))
      pick ${#LIBRI[@]}
      IFS='|' read -r titolo editore materia prezzo isbn <<<"${LIBRI[$P]}"
      pick 4; usato=F; [ $P -eq 0 ] && usato=T
      pick 3; quantita=$(( 1 + P ))
      case $id in
        5|17|29) consegnata=$quantita ;;
        *) pick 6; case $P in 0) consegnata=$quantita ;; 1) consegnata=$(( quantita - 1 )) ;; *) consegnata=0 ;; esac ;;
      esac
      pick 100; giorno=$P; pick 10; ora=$(( 9 + P )); pick 60; minuti=$P
      pick 5; case $P in 0) nuovi=NULL ;; 1) nuovi=0 ;; *) pick 3; nuovi=$(( 1 + P )) ;; esac
      usati=0; if [ "$usato" = T ]; then pick 3; usati=$P; fi
      pick 3; accantonato=F; [ $P -eq 0 ] && accantonato=T
      pick 6
      if [ $P -eq 0 ]; then disponibile=NULL
      else pick 30; disponibile="DATEADD($(( giorno + 3 + P )) DAY TO DATE '2026-09-01')"; fi
      # Used copies cost 60% of the new price.
      [ "$usato" = T ] && prezzo="ROUND($prezzo * 0.6, 2)"
      printf "INSERT INTO OrdCli (IdCliente, Cliente_Citta, DataOrdine, Usato, ISBN, Titolo, Editore, Materia, Quantita, QuantitaConsegnata, Prezzo, DataDisponibile, QuantitaDisponibile, QDisponibileUsato, Accantonato)\n"
      printf "  VALUES (%d, '%s', DATEADD(%d MINUTE TO TIMESTAMP '2026-09-01 00:00:00'), '%s', '%s', '%s', '%s', '%s', %d, %d, %s, %s, %s, %s, '%s');\n" \
        "$id" "${cognome//\'/\'\'} $nome - ${citta//\'/\'\'}" $(( giorno * 1440 + ora * 60 + minuti )) "$usato" "$isbn" \
        "${titolo//\'/\'\'}" "${editore//\'/\'\'}" "${materia//\'/\'\'}" "$quantita" "$consegnata" "$prezzo" \
        "$disponibile" "$nuovi" "$usati" "$accantonato"
    done
  done
  printf "INSERT INTO Clienti VALUES (49, %s, %s);\n" "$(cp1252 "D’Annunzio Nicolò")" "$(cp1252 "Udine")"
  giorno=0
  for libro in "${WINDOWS[@]}"; do
    IFS='|' read -r titolo editore materia prezzo isbn nuovi usati accantonato <<<"$libro"
    giorno=$((giorno + 1))
    printf "INSERT INTO OrdCli (IdCliente, Cliente_Citta, DataOrdine, Usato, ISBN, Titolo, Editore, Materia, Quantita, QuantitaConsegnata, Prezzo, DataDisponibile, QuantitaDisponibile, QDisponibileUsato, Accantonato)\n"
    printf "  VALUES (49, %s, DATEADD(%d DAY TO TIMESTAMP '2026-11-02 10:30:00'), 'F', '%s', %s, %s, %s, 1, 0, %s, DATEADD(%d DAY TO DATE '2026-12-01'), %s, %s, '%s');\n" \
      "$(cp1252 "D’Annunzio Nicolò – Udine")" "$giorno" "$isbn" "$(cp1252 "$titolo")" "$(cp1252 "$editore")" \
      "$(cp1252 "$materia")" "$prezzo" "$giorno" "$nuovi" "$usati" "$accantonato"
  done
  echo "COMMIT;"
} > "$SQL"

bash scripts/fbcreate.sh --collation IT_IT "$1" "$SQL"
echo "demodb.sh: demo database at $(realpath -m "$1")" >&2
