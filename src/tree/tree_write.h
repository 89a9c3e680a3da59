// The tree text writer: any node tree as indented, semicolon-terminated
// statements, blocks in braces, values in fixed number forms, escaped
// strings and " // " comments. The text scanner and parser read it back.
#pragma once

struct node;
struct text_file;

// Writes to `output` (the conversion's text output) a list of statement nodes, each on a new line indented to `level`
// (one space per level, at most 21). Lines end with CR LF. A node that is
// neither a statement of the current vocabulary nor a value, or a value
// without a cell: a report on standard error and fatal, code 20029. A
// failing write: fatal with errno and the output file's name.
// Without an output (null, or a file not open): fatal, code 20029, detail
// "no text output file".
void tree_write(text_file* output, const node* list, int level);
