// Which rule a name typed as the last component of a pattern is matched by.
// On DOS every name is an 8.3 name, and a longer one is cut to 8.3 before it
// is matched. On a host, whose users see and type long names, a cut name
// could reach a neighbour the user never named (report_final_v2.doc cut to
// REPORT_F.DOC, report_final*.doc to REPORT_F.DOC too): there a name or a
// pattern that is no 8.3 one is matched against the host names alone, never
// cut, and a name typed exactly as a host name holds it reaches that entry.
#ifndef MORVEX_TYPED_NAME_H
#define MORVEX_TYPED_NAME_H

// True when `component` holds no wildcard and is no 8.3 name as DOS reads one
// (NAME.EXT, NAME, or NAME. for a name without an extension, in either case),
// nor "." or "..": a long name as the user sees it.
bool is_typed_long_name(const char *component);

// True when `component` holds a wildcard and is no 8.3 pattern: its name
// part (up to the first dot) is longer than 8 characters, or what follows
// that dot is longer than 3 or holds another dot, each "*" and "?" counted
// as one character. Such a pattern is matched against the host names
// (host_pattern.h).
bool is_typed_long_pattern(const char *component);

// True when `component` holds no wildcard and is neither "." nor "..": the
// entry whose host name is exactly these bytes, where there is one, is the
// entry it reaches, before any other rule.
bool is_typed_literal(const char *component);

#endif
