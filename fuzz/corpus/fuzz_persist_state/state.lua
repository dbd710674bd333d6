Recorded = "init:0,terminate"
Runs = 3
