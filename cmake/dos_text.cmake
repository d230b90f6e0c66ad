# cmake -DIN=FILE -DOUT=FILE -P dos_text.cmake: a copy of a text file with
# DOS line ends (CR LF), as the door's text files are written.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
