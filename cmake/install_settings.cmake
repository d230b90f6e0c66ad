# Runs at install time: the sample settings file, its file paths pointing
# into the installed share/zelkoran (the prefix is only known now).
set(data_dir "${CMAKE_INSTALL_PREFIX}/share/zelkoran")
file(READ "${ZK_SETTINGS_TEMPLATE}" text)
string(REPLACE "@ZK_DATA_DIR@" "${data_dir}" text "${text}")
set(out "$ENV{DESTDIR}${data_dir}/zelkoran.toml")
message(STATUS "Installing: ${out}")
file(WRITE "${out}" "${text}")
