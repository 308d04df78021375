#!/usr/bin/python3
# Makes the dBase III fixtures of the dBase engine tests with Debian's
# python3-dbf, an independent writer of the format. Run from this folder with
# Debian's own interpreter (python3-dbf loads only there):
#   /usr/bin/python3 make_fixtures.py
# (Running it again rewrites every fixture; the header date changes.)
# people.dbf + PEOPLE.DBT: three records with a memo each (the third empty).
# python3-dbf puts its code page mark 0x03 into header byte 29 and writes the
# memo in the dBase III form (values ended by 1A 1A, block size 512). The memo
# is renamed to upper case so that the tests also find it without regard to case.
import datetime
import os

import dbf

for name in ("people.dbf", "people.dbt", "PEOPLE.DBT"):
    if os.path.exists(name):
        os.remove(name)
table = dbf.Table("people.dbf", "name C(20); qty N(7,2); born D; ok L; notes M", dbf_type="db3", codepage="cp1252")
table.open(dbf.READ_WRITE)
table.append(("Alice", 12.5, datetime.date(1980, 5, 17), True, "short memo"))
table.append(("Bob", -3.25, None, False, "x" * 600))
table.append(("Carol", None, datetime.date(2024, 2, 29), None, ""))
table.close()
os.rename("people.dbt", "PEOPLE.DBT")

# oem437.dbf, oem850.dbf, cyr866.dbf: C fields in three DOS code pages.
# python3-dbf marks the first two with the generic code page bytes 0x01 and
# 0x02 and the third with the dBase driver 0x26 (DB866RU0).
for name, codepage, rows in (
    ("oem437.dbf", "cp437", [("café", "Zürich"), ("naïve ½", "Åre"), ("box ╬", "")]),
    ("oem850.dbf", "cp850", [("Søren", "Ørsted"), ("São", "Tromsø")]),
    ("cyr866.dbf", "cp866", [("Мир", "20°C"), ("Tula", "Тула")]),
):
    if os.path.exists(name):
        os.remove(name)
    table = dbf.Table(name, "name C(12); city C(12)", dbf_type="db3", codepage=codepage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()
