# Helpers that the scripts source (and tests/scripts call on their own).

# print_exports NAME VALUE [NAME VALUE]...
# Prints "export NAME=VALUE" lines that eval gives back to the letter,
# whatever VALUE holds (quotes, blanks, $(...), backslashes, new lines).
print_exports() {
  while [ $# -ge 2 ]; do
    printf 'export %s=%q\n' "$1" "$2"
    shift 2
  done
}
