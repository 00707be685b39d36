-- The tables of the database language tests, one set per program so that
-- they can run at the same time; each program empties its tables first.
CREATE TABLE lt_item (id INTEGER PRIMARY KEY, name VARCHAR(40), price DOUBLE PRECISION, added TIMESTAMP);
CREATE TABLE lk_item (id INTEGER PRIMARY KEY, name VARCHAR(40));
