// Which rule a name typed as the last component of a pattern is matched by.
// On DOS every name is an 8.3 name, and a longer one is cut to 8.3 before it
// is matched. On a host, whose users see and type long names, a cut name
// could reach a neighbour the user never named (report_final_v2.doc cut to
// REPORT_F.DOC): there a name that is no 8.3 name is matched against the
// host names alone, never cut.
#ifndef MORVEX_TYPED_NAME_H
#define MORVEX_TYPED_NAME_H

// True when `component` holds no wildcard and is no 8.3 name as DOS reads one
// (NAME.EXT, NAME, or NAME. for a name without an extension, in either case),
// nor "." or "..": a long name as the user sees it.
bool is_typed_long_name(const char *component);

#endif
