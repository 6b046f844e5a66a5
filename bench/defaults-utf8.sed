# The eight default entries as sed substitutions, for UTF-8 text, byte-wise.
s/\xc3\xa4/\&auml;/g
s/\xc3\x84/\&Auml;/g
s/\xc3\xb6/\&ouml;/g
s/\xc3\x96/\&Ouml;/g
s/\xc3\x9f/\&szlig;/g
s/\xc3\xbc/\&uuml;/g
s/\xc3\x9c/\&Uuml;/g
s/(c)/\&copy;/g
