-- The checks of pass-crash.sh, read once the passes of a round are over. Every
-- row a query answers names one problem; a round passes when there are none.
--
-- The script has attached and filled, before reading this:
--   p.plan (id, kind, repeats, count, unit, due, logs): the items as added;
--   q: the round's job queue, s: its items file (both opened read-only);
--   taken (job, profile, message): the jobs the stand-in sender deleted;
--   starts (at, account, show): the subscriber stand-in's log, one row a start;
--   files, data_files, copies (name): what the job folder, the data folder and
--     its message folder hold at the end;
--   jobkeys (item, key, value): the keys of each job file;
-- and set @made (when the items were made), @finished (when the last pass had
-- run) and @messages (the message folder, ending in "/").

CREATE TEMP VIEW queued AS SELECT number AS job,
    (SELECT value FROM q.job_properties WHERE job_number = number AND position = 3) AS profile,
    (SELECT value FROM q.job_properties WHERE job_number = number AND position = 4) AS message
  FROM q.jobs;
CREATE TEMP VIEW made AS SELECT * FROM queued UNION ALL SELECT job, profile, message FROM taken;
CREATE TEMP VIEW occ AS SELECT * FROM q.occurrences;
-- The stand-in is started with " /Account=ID /ShowSession=0".
CREATE TEMP VIEW run AS
  SELECT CASE WHEN account LIKE '/Account=%' THEN substr(account, 10) END AS item FROM starts;
CREATE TEMP TABLE rec AS SELECT r.id AS record,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 1) AS item,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 4) AS date,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 3) AS time,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 5) AS repeats,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 6) AS count,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 7) AS unit,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 8) AS logs,
    (SELECT value FROM s.record_fields WHERE record_id = r.id AND number = 9) AS kind
  FROM s.records r;
-- A repeating item's step: in seconds for hours, days and weeks, in months
-- for months.
CREATE TEMP VIEW steps AS SELECT *,
    CASE unit WHEN 0 THEN 3600 * count WHEN 1 THEN 86400 * count WHEN 2 THEN 604800 * count END
      AS seconds,
    CASE unit WHEN 3 THEN count END AS months,
    count || ' ' || CASE unit WHEN 0 THEN 'hours' WHEN 1 THEN 'days' WHEN 2 THEN 'weeks'
      ELSE 'months' END AS every
  FROM p.plan WHERE repeats = 1;

-- One occurrence per item, at its own moment. (Were the run so long that an
-- item fell due again, this would say so too.)
SELECT 'item ' || item_id || ' has an occurrence row for ' || occ.due ||
    ', not only for its own moment ' || plan.due
  FROM occ JOIN p.plan ON id = item_id WHERE occ.due <> plan.due;
SELECT 'occurrence (' || item_id || ', ' || due || ') of kind ' || quote(kind) ||
    ' belongs to no item of that kind'
  FROM occ WHERE NOT EXISTS (SELECT 1 FROM p.plan WHERE id = item_id
    AND plan.kind = CASE occ.kind WHEN 'mailing' THEN 'mailing'
                                  WHEN 'subscriber run' THEN 'subscriber' END);

-- Every mailing occurrence submitted exactly once: the jobs ever made (those
-- the sender deleted and those still queued) traced back by SendProfile, and
-- matched one to one with the queue's occurrence rows.
SELECT 'the sender deleted job ' || job || ' ' || count(*) || ' times' FROM taken GROUP BY job
  HAVING count(*) > 1;
SELECT 'job ' || job || ' is still in the queue, yet the sender deleted it' FROM queued
  WHERE job IN (SELECT job FROM taken);
SELECT 'job ' || number || ' has ' || (SELECT count(DISTINCT position) FROM q.job_properties
    WHERE job_number = number AND position BETWEEN 1 AND 35) || ' of its 35 properties'
  FROM q.jobs WHERE (SELECT count(DISTINCT position) FROM q.job_properties
    WHERE job_number = number AND position BETWEEN 1 AND 35) <> 35;
SELECT 'job ' || job || ' (SendProfile ' || quote(profile) || ') traces to no mailing item'
  FROM made WHERE profile IS NULL
    OR profile NOT IN (SELECT id FROM p.plan WHERE kind = 'mailing');
SELECT 'mailing ' || id || ' (due ' || due || ') was never submitted' FROM p.plan
  WHERE kind = 'mailing' AND id NOT IN (SELECT profile FROM made WHERE profile IS NOT NULL);
SELECT 'mailing ' || profile || ' was submitted ' || count(*) || ' times: jobs ' ||
    group_concat(job, ', ')
  FROM made WHERE profile IN (SELECT id FROM p.plan) GROUP BY profile HAVING count(*) > 1;
SELECT 'mailing ' || id || ' (due ' || due || ') has ' || (SELECT count(*) FROM occ
    WHERE item_id = id AND occ.due = plan.due AND kind = 'mailing') ||
    ' occurrence rows for that moment, not 1'
  FROM p.plan WHERE kind = 'mailing' AND (SELECT count(*) FROM occ
    WHERE item_id = id AND occ.due = plan.due AND kind = 'mailing') <> 1;
SELECT 'job number ' || job_number || ' is in ' || count(*) || ' occurrence rows' FROM occ
  WHERE kind = 'mailing' AND job_number IS NOT NULL GROUP BY job_number HAVING count(*) > 1;
SELECT 'occurrence (' || item_id || ', ' || due || ') names job ' || quote(job_number) ||
    ', which is neither in the queue nor in the sender''s log'
  FROM occ WHERE kind = 'mailing'
    AND (job_number IS NULL OR job_number NOT IN (SELECT job FROM made));
SELECT 'job ' || job || ' (SendProfile ' || quote(profile) || ') has no occurrence row'
  FROM made WHERE job NOT IN (SELECT job_number FROM occ
    WHERE kind = 'mailing' AND job_number IS NOT NULL);
SELECT 'job ' || job || ' (SendProfile ' || quote(profile) || ') is recorded for item ' ||
    occ.item_id
  FROM made JOIN occ ON occ.job_number = made.job AND occ.kind = 'mailing'
  WHERE occ.item_id IS NOT made.profile;
-- A job the Scheduler submitted is sent: the queue it waits in has been started.
-- (The sender stops the queue only when it has taken the last job.)
SELECT CASE count(*) WHEN 1 THEN 'job ' || min(number) || ' waits'
    ELSE count(*) || ' jobs (' || min(number) || ' to ' || max(number) || ') wait' END ||
    ' in a queue that is not active'
  FROM q.jobs WHERE (SELECT active FROM q.queue_state WHERE id = 1) IS NOT 1
  HAVING count(*) > 0;

-- Every subscriber occurrence started at least once, and its start recorded.
SELECT 'subscriber run ' || id || ' (due ' || due || ') was never started' FROM p.plan
  WHERE kind = 'subscriber' AND id NOT IN (SELECT item FROM run WHERE item IS NOT NULL);
SELECT 'the subscriber program was started for ' || quote(item) ||
    ', which is no subscriber item'
  FROM run WHERE item IS NULL OR item NOT IN (SELECT id FROM p.plan WHERE kind = 'subscriber');
SELECT 'subscriber run ' || id || ' (due ' || due || ') has no occurrence row for that moment'
  FROM p.plan WHERE kind = 'subscriber' AND NOT EXISTS (SELECT 1 FROM occ
    WHERE item_id = id AND occ.due = plan.due AND kind = 'subscriber run');

-- No record half written: every field readable, every record as it was added
-- but for its moment.
SELECT 'record ' || record_id || ' field ' || number || ': kind ' || kind || ' holds ' ||
    typeof(value) || ' ' || quote(value)
  FROM s.record_fields WHERE NOT (value IS NULL
    OR (kind = 1 AND typeof(value) = 'text')
    OR (kind = 2 AND typeof(value) = 'integer')
    OR (kind = 3 AND typeof(value) IN ('real', 'integer'))
    OR (kind = 4 AND typeof(value) = 'integer')
    OR (kind = 5 AND typeof(value) = 'text' AND date(value) IS value)
    OR (kind = 6 AND typeof(value) = 'text' AND time(value) IS value)
    OR (kind = 7 AND typeof(value) = 'text' AND datetime(value) IS value));
SELECT 'fields of record ' || record_id || ', which is gone, are left behind'
  FROM s.record_fields WHERE record_id NOT IN (SELECT id FROM s.records) GROUP BY record_id;
SELECT 'record ' || r.record || ' (' || quote(r.item) || ') lacks field ' || f.number ||
    ' of kind ' || f.kind
  FROM rec r, (SELECT 1 AS number, 1 AS kind UNION ALL SELECT 2, 1 UNION ALL SELECT 3, 6
    UNION ALL SELECT 4, 5 UNION ALL SELECT 5, 4 UNION ALL SELECT 6, 2 UNION ALL SELECT 7, 2
    UNION ALL SELECT 8, 4 UNION ALL SELECT 9, 2) f
  WHERE NOT EXISTS (SELECT 1 FROM s.record_fields WHERE record_id = r.record
    AND number = f.number AND kind = f.kind);
SELECT 'record ' || record || ' holds item ' || quote(item) || ', which was never added'
  FROM rec WHERE item IS NULL OR item NOT IN (SELECT id FROM p.plan);
SELECT 'item ' || item || ' is in ' || count(*) || ' records' FROM rec GROUP BY item
  HAVING count(*) > 1;
SELECT 'one-time ' || kind || ' ' || id || ' is still scheduled' FROM p.plan
  WHERE repeats = 0 AND id IN (SELECT item FROM rec);
SELECT 'repeating ' || kind || ' ' || id || ' is gone' FROM p.plan
  WHERE repeats = 1 AND id NOT IN (SELECT item FROM rec WHERE item IS NOT NULL);
SELECT 'item ' || id || ' changed more than its moment: repeats ' || quote(r.repeats) ||
    ', count ' || quote(r.count) || ', unit ' || quote(r.unit) || ', logs ' || quote(r.logs) ||
    ', kind ' || quote(r.kind)
  FROM p.plan JOIN rec r ON r.item = id
  WHERE r.repeats IS NOT 1 OR r.count IS NOT plan.count OR r.unit IS NOT plan.unit
    OR r.logs IS NOT plan.logs
    OR r.kind IS NOT (CASE plan.kind WHEN 'mailing' THEN 1 ELSE 5 END);
SELECT 'item ' || id || ' stands at ' || r.date || ' ' || r.time ||
    ', not after the moment the test began (' || @made || ')'
  FROM p.plan JOIN rec r ON r.item = id WHERE r.date || ' ' || r.time <= @made;

-- A repeating mailing moves to its first occurrence after the pass, in whole
-- steps from its own moment.
CREATE TEMP VIEW mailing_moves AS SELECT id, due, every, r.date || ' ' || r.time AS moved,
    CASE WHEN seconds IS NOT NULL THEN
      datetime(r.date || ' ' || r.time, '-' || seconds || ' seconds')
    ELSE datetime(r.date || ' ' || r.time, '-' || months || ' months') END AS before,
    CASE WHEN seconds IS NOT NULL THEN
      (strftime('%s', r.date || ' ' || r.time) - strftime('%s', due)) % seconds = 0
    ELSE
      ((strftime('%Y', r.date) * 12 + strftime('%m', r.date)) -
       (strftime('%Y', due) * 12 + strftime('%m', due))) % months = 0
      AND strftime('%d %H:%M:%S', r.date || ' ' || r.time) = strftime('%d %H:%M:%S', due)
    END AS in_step
  FROM steps JOIN rec r ON r.item = id WHERE steps.kind = 'mailing';
SELECT 'mailing ' || id || ' (due ' || due || ', every ' || every || ') moved to ' || moved ||
    ', which is not its first occurrence after the pass'
  FROM mailing_moves WHERE NOT in_step OR before > @finished OR moved <= due;

-- A repeating subscriber run moves on from the moment of the pass: an hourly
-- one by its step, the others by whole days, keeping their time of day.
SELECT 'subscriber run ' || id || ' (due ' || due || ', every ' || every || ') moved to ' ||
    r.date || ' ' || r.time || ', which is not one step after a pass'
  FROM steps JOIN rec r ON r.item = id WHERE steps.kind = 'subscriber' AND NOT (
    CASE steps.unit WHEN 0 THEN
      datetime(r.date || ' ' || r.time, '-' || seconds || ' seconds') BETWEEN @made AND @finished
    ELSE
      r.time = time(due) AND
      date(r.date, '-' || (seconds / 86400) || ' days') BETWEEN date(@made) AND date(@finished)
    END);

-- Job files: one for every record and none without one, each still naming its
-- item, a mailing's schedule keys as its record says.
SELECT 'the record of ' || item || ' has no job file' FROM rec
  WHERE item || '.job' NOT IN (SELECT name FROM files);
SELECT 'job file ' || name || ' is left without its record' FROM files
  WHERE name LIKE '%.job' AND substr(name, 1, length(name) - 4) NOT IN
    (SELECT item FROM rec WHERE item IS NOT NULL);
SELECT 'an unexpected file ' || quote(name) || ' is in the job folder' FROM files
  WHERE name NOT LIKE '%.job' AND name NOT GLOB '.korvel-settings.*.tmp'
    AND name <> '.korvel-settings.lock';
SELECT 'an unexpected file ' || quote(name) || ' is in the data folder' FROM data_files
  WHERE name NOT IN ('kvschd.kvs', 'kvqueue.kvs', '.korvel-pass.lock', 'scheduler', 'logs',
    'messages')
    AND name NOT GLOB 'kvqueue.kvs.new-*';
SELECT 'the job file of ' || item || ' no longer names its item' FROM rec
  WHERE item || '.job' IN (SELECT name FROM files) AND NOT EXISTS (SELECT 1 FROM jobkeys k
    WHERE k.item = rec.item AND k.value = rec.item
      AND k.key = CASE rec.kind WHEN 1 THEN 'SendProfile' ELSE 'Account' END);
CREATE TEMP VIEW schedule_keys AS SELECT item, date, time,
    (SELECT value FROM jobkeys k WHERE k.item = rec.item AND key = 'ScheduledForDate') AS key_date,
    (SELECT value FROM jobkeys k WHERE k.item = rec.item AND key = 'ScheduledForTime') AS key_time
  FROM rec WHERE kind = 1 AND item || '.job' IN (SELECT name FROM files);
SELECT 'the job file of mailing ' || item || ' says ' || quote(key_date) || ' ' ||
    quote(key_time) || ', its record ' || date || ' ' || time
  FROM schedule_keys WHERE key_date IS NOT date OR key_time IS NOT time;

-- The round's figures, for the summary: jobs made, deleted by the sender, still
-- queued; subscriber starts, the most for one occurrence, occurrences started
-- more than once; what killed passes left behind: settings temporaries in the
-- job folder, message copies no job names, the queue's creation temporaries.
SELECT 'FIGURES', (SELECT count(*) FROM made), (SELECT count(*) FROM taken),
  (SELECT count(*) FROM queued), (SELECT count(*) FROM starts),
  (SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n FROM run GROUP BY item)),
  (SELECT count(*) FROM (SELECT item FROM run GROUP BY item HAVING count(*) > 1)),
  (SELECT count(*) FROM files WHERE name GLOB '.korvel-settings.*.tmp'),
  (SELECT count(*) FROM copies WHERE @messages || name NOT IN
    (SELECT message FROM made WHERE message IS NOT NULL)),
  (SELECT count(*) FROM data_files WHERE name GLOB 'kvqueue.kvs.new-*');
