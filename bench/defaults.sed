# The eight default entries as sed substitutions, for Windows-1252 text.
s/\xe4/\&auml;/g
s/\xc4/\&Auml;/g
s/\xf6/\&ouml;/g
s/\xd6/\&Ouml;/g
s/\xdf/\&szlig;/g
s/\xfc/\&uuml;/g
s/\xdc/\&Uuml;/g
s/(c)/\&copy;/g
