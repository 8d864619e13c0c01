(* 1 + 2 + ... + 2^20 as sum.vl computes it: a Church numeral applies [step]
   2^20 times; the argument is the counter, the running sum is kept in a
   reference. *)
let twice f = fun x -> f (f x)
let four f = twice (twice f)
let sixteen f = four (four f)
let k f = sixteen (sixteen f)
let s = ref 0
let step n = s := !s + n; n + 1
let () = ignore (sixteen (k (k step)) 1); print_int !s; print_newline ()
