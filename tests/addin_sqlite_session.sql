-- A session in the sqlite3 shell; addin_sqlite_test.py fills in the paths
-- and compares the output with addin_sqlite_session.out.
.headers on
.load @EXTENSION@
SELECT addin_load('@CHRONAL@') AS chronal, addin_load('@HALFTURN@') AS halfturn;
SELECT Monate('2000-01-31', '2000-02-29', 0) AS interval,
       Monate('2000-01-31', '2000-02-29', 1) AS calendar;
CREATE TABLE contract(id INTEGER PRIMARY KEY, start TEXT, finish TEXT);
INSERT INTO contract(start, finish) VALUES
  ('1999-06-15', '2001-06-14'), ('2021-01-10', '2021-01-11'), ('2000-03-15', '2000-01-20');
SELECT start, finish, Monate(start, finish, 0) AS months, Jahre(start, finish, 0) AS years,
       VyDate_GetDiffYears(start, finish, 1) AS calendar_years, Wochen(start, finish, 1) AS weeks
  FROM contract;
SELECT WochenImJahr('2020-06-01') AS weeks, TageImMonat(36526 + 31) AS february,
       IstSchaltJahr('2100-01-01') AS leap, Rot13('Grüße 2000') AS rot13;
SELECT display_name, export_name, kinds FROM addin_catalogue;
SELECT Rot13(NULL) IS NULL AS is_null, typeof(Monate(NULL, NULL, NULL)) AS type,
       TageImMonat('45000') AS from_text, Monate('2000-01-31', '2000-03-01') AS art_left_out;
.load @EXTENSION@
.load @EXTENSION@
SELECT addin_load('@CHRONAL@') AS chronal_again, count(*) AS functions FROM addin_catalogue;
SELECT Monate('2000-02-30', 0, 0);
